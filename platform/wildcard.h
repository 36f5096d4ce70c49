// Wildcard matching of one name, portable (wildcard.cpp); Linux's file search uses it, as
// FindFirstFileW has it built in.
#pragma once

#include <string_view>

namespace sys {

// The Windows wildcard rules for long names: "*" any run, "?" one character or none before a
// "." or at the end, letters without regard to case, a trailing ".*" also matches names
// without a dot, "*." matches names without a dot.
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

} // namespace sys
