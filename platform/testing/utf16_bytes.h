// UTF-16 text as the bytes of a file, for tests of the readers that decode them.
#pragma once

#include <string>
#include <string_view>

namespace sys::testing {

// Little- or big-endian, with its byte-order mark unless `mark` is false.
inline std::string Utf16Bytes(std::u16string_view text, bool bigEndian, bool mark = true) {
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

} // namespace sys::testing
