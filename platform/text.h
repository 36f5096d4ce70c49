// Text helpers of the run-time library: UTF-16 strings throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

using UString = std::u16string;

// ASCII letters a..z only; every other character stays.
UString UpperCase(std::u16string_view s);
// Unicode upper-casing (BMP simple case mapping), for ini section and key names.
UString UnicodeUpperCase(std::u16string_view s);
// One UTF-16 unit of UnicodeUpperCase; surrogates and characters without a mapping stay.
char16_t UnicodeUpperChar(char16_t c);
// Drops every character with a code of 32 or less from both ends.
UString Trim(std::u16string_view s);
UString IntToStr(int64_t value);
// Upper-case hex digits, zero-padded to at least `digits`.
UString IntToHex(uint64_t value, int digits);
// Every occurrence, left to right, case-exact, inserted text never searched again.
UString StringReplaceAll(std::u16string_view s, std::u16string_view pattern,
                         std::u16string_view replacement);
bool Contains(std::u16string_view s, std::u16string_view part);
// A box's text as its lines show it: each line break (CR LF, LF CR, or a lone CR or LF) becomes
// one LF, and breaks at the end are dropped.
UString BoxLines(std::u16string_view text);

// The integer syntax of the run-time library: optional leading blanks, optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Hexadecimal is a
// 32-bit pattern ($FFFFFFFF is -1); decimal must fit in 32 bits. Nothing may follow.
std::optional<int32_t> TryStrToInt(std::u16string_view s);
int32_t StrToIntDef(std::u16string_view s, int32_t fallback);

// Strict conversions for texts of our own; invalid sequences become U+FFFD.
UString FromUtf8(std::string_view s);
std::string ToUtf8(std::u16string_view s);
// One code point's UTF-8 bytes.
void AppendUtf8(std::string& out, char32_t c);
// The well-formed UTF-8 sequence at `s`, `left` bytes long at least 1: its length and code
// point, or length 0 (no overlong forms, no surrogates, nothing above U+10FFFF).
struct Utf8Sequence {
  size_t length;
  char32_t code;
};
Utf8Sequence ReadUtf8(const unsigned char* s, size_t left);
// nullopt unless the whole text is well-formed UTF-8 (no overlong forms, no surrogates).
std::optional<UString> TryFromUtf8(std::string_view s);

} // namespace sys
