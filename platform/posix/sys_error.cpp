// sys_error.h on Linux: strerror_r.
#include "platform/sys_error.h"

#include <cstring>

namespace sys {

namespace {

// strerror_r comes in a GNU form (returns the text) and a POSIX form (fills the buffer).
[[maybe_unused]] const char* ErrorText(const char* result, const char*) {
  return result;
}
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

} // namespace

UString SysErrorMessage(int error) {
  char buffer[256] = {};
  const char* text = ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0')
    return u"Unknown error " + IntToStr(error);
  return FromUtf8(text);
}

} // namespace sys
