// TIniFile, the default settings' reader: posix/ini_file.cpp (own reader of the same rules)
// and win32/ini_file.cpp (GetPrivateProfileStringW).
//
// Never fails: a file or key that cannot be read gives the fallback.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace sys {

// The default settings reader: names without regard to case, blanks around values and one pair
// of enclosing quotes dropped, the first of repeated sections or keys counts.
class TIniFile {
public:
  explicit TIniFile(const UString& fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;
  UString ReadString(const UString& section, const UString& ident, const UString& fallback);
  // "0x" prefix read as "$", then the run-time library's integer syntax.
  int32_t ReadInteger(const UString& section, const UString& ident, int32_t fallback);

private:
  UString fileName_;
  struct Impl;
  Impl* impl_ = nullptr;
};

} // namespace sys
