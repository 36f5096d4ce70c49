// The system's 8-bit code page on Linux: the character set of the user's locale.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace sys {

// The character set that the locale of the environment (LC_ALL, LC_CTYPE, LANG) names, whatever
// the program itself has set; "UTF-8" for the C and POSIX locales and when none can be found.
std::string EnvironmentCodeset();
// Bytes in `codeset` through iconv; bytes that it does not map become U+FFFD. UTF-8 and ASCII
// are read as UTF-8; an unknown character set too.
UString DecodeCodeset(std::string_view bytes, const std::string& codeset);

} // namespace sys
