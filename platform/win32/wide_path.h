// Paths as the wide file API takes them: the long form where a path needs it (long_path.h).
#pragma once

#include <string>

#include "platform/long_path.h"
#include "platform/win32/wide.h"

namespace sys {

// A path for one call, in place of W(path): the long form from kLongPathFrom characters on,
// else the path itself, not copied. Like W(), it points into the string given, so it is made
// in the call it serves. What the window shows keeps the path as it was.
class WPath {
public:
  explicit WPath(const UString& path)
      : long_(LongPathForm(path)), p_(long_.empty() ? W(path) : W(long_)) {}
  explicit WPath(const std::wstring& path)
      : long_(LongPathForm(
            std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()))),
        p_(long_.empty() ? path.c_str() : W(long_)) {}
  WPath(const WPath&) = delete;
  WPath& operator=(const WPath&) = delete;

  operator const wchar_t*() const { return p_; }

private:
  UString long_;
  const wchar_t* p_;
};

} // namespace sys
