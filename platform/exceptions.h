// The error classes that the platform raises where the class library would.
#pragma once

#include "platform/text.h"

namespace sys {

class Exception {
public:
  explicit Exception(UString message);
  virtual ~Exception() = default;
  virtual const char* ClassName() const { return "Exception"; }
  const UString& Message() const { return message_; }
  // Where the error was raised, for the last-resort report.
  const void* Address() const { return address_; }

private:
  UString message_;
  const void* address_;
};

// An I/O error with the system's message for its error code.
class EInOutError : public Exception {
public:
  EInOutError(UString message, int errorCode) : Exception(std::move(message)), code_(errorCode) {}
  const char* ClassName() const override { return "EInOutError"; }
  int ErrorCode() const { return code_; }

private:
  int code_;
};

// A file that exists but cannot be opened.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EFOpenError"; }
};

// A date or number that cannot be encoded.
class EConvertError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EConvertError"; }
};

// "Exception %s in module %s at %p." CR LF message[.] CR LF
UString LastResortText(const Exception& e, std::u16string_view moduleName);

} // namespace sys
