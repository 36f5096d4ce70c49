// File names on Linux are bytes. They map to UTF-16 as UTF-8, and every byte that is not part
// of valid UTF-8 maps to a lone surrogate U+DC80..U+DCFF, so any name survives a round trip.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace sys {

std::string ToNativePath(std::u16string_view path);
UString FromNativePath(std::string_view bytes);

} // namespace sys
