// UTF-16 strings of the program as the Windows API's wide strings.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/text.h"

namespace sys {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");

inline const wchar_t* W(const UString& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}
inline wchar_t* W(UString& s) {
  return reinterpret_cast<wchar_t*>(s.data());
}
inline UString U(const wchar_t* s) {
  return s ? UString(reinterpret_cast<const char16_t*>(s)) : UString();
}
inline UString U(const wchar_t* s, size_t n) {
  return UString(reinterpret_cast<const char16_t*>(s), n);
}
// A copy, for building paths as the API's own strings.
inline std::wstring WString(std::u16string_view s) {
  return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size());
}

} // namespace sys
