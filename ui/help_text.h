// The help screen's text, line by line, as written before the name replacements.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::size_t kHelpLineCount = 107;

extern const std::array<std::u16string_view, kHelpLineCount> kHelpLines;
