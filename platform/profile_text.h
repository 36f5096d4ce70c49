// The text of a default settings file as the system's private-profile reader sees it: names
// without regard to case, blanks around values and one pair of enclosing quotes dropped, the
// first of repeated sections or keys counts.
#pragma once

#include <optional>

#include "platform/text.h"

namespace sys {

// The value of `key` in the first section named `section`; nullopt when either is missing.
std::optional<UString> FindProfileString(std::u16string_view text, std::u16string_view section,
                                         std::u16string_view key);
// A "0x" or "0X" prefix with digits after it reads as "$", then the run-time library's syntax.
std::optional<int32_t> ProfileInteger(std::u16string_view value);

} // namespace sys
