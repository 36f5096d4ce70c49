// The system's 8-bit code page: posix/ansi.cpp (the locale's character set through iconv) and
// win32/ansi.cpp (GetACP). Never fails.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace sys {

// Bytes the code page does not map become U+FFFD.
UString DecodeAnsi(std::string_view bytes);

} // namespace sys
