/*
 * Converts, trims, searches and parses UTF-16 strings without using the system locale.
 * Upper-casing looks characters up in a sorted table of runs, while the ASCII variant skips the
 * table. UTF-8 decoding goes through ReadUtf8, which validates one sequence at a time; the lenient
 * and strict conversions share one loop and differ only in what a bad sequence does. Encoding
 * pairs up surrogates first and then writes each code point with AppendUtf8. The functions keep no
 * state between calls.
 */
#include "platform/text.h"

#include <algorithm>
#include <iterator>

namespace sys {

namespace {

// Simple upper-case mappings of the BMP as runs: every `step`-th character from `first` to
// `last` maps to itself plus `delta`. Sorted by `first`; runs do not overlap.
struct CaseRun {
  char16_t first;
  char16_t last;
  // Wider than 16 bits because some distances, such as 42319 and -38864, do not fit in a signed
  // 16-bit value.
  int32_t delta;
  // Used as a divisor in the lookup, so it must not be 0; a run of one character has 1.
  uint8_t step;
};

// UnicodeUpperChar searches this by halves, so a new run must go in at its sorted place. Step 2
// serves alphabets where capital and small letters alternate: in the run from 0x0101, 0x0103
// becomes 0x0102, while 0x0102 is at an odd offset and stays.
constexpr CaseRun kUpperRuns[] = {
    {0x0061, 0x007A, -32, 1},    {0x00B5, 0x00B5, 743, 1},   {0x00E0, 0x00F6, -32, 1},
    {0x00F8, 0x00FE, -32, 1},    {0x00FF, 0x00FF, 121, 1},   {0x0101, 0x012F, -1, 2},
    {0x0131, 0x0131, -232, 1},   {0x0133, 0x0137, -1, 2},    {0x013A, 0x0148, -1, 2},
    {0x014B, 0x0177, -1, 2},     {0x017A, 0x017E, -1, 2},    {0x017F, 0x017F, -300, 1},
    {0x0180, 0x0180, 195, 1},    {0x0183, 0x0185, -1, 2},    {0x0188, 0x0188, -1, 1},
    {0x018C, 0x018C, -1, 1},     {0x0192, 0x0192, -1, 1},    {0x0195, 0x0195, 97, 1},
    {0x0199, 0x0199, -1, 1},     {0x019A, 0x019A, 163, 1},   {0x019E, 0x019E, 130, 1},
    {0x01A1, 0x01A5, -1, 2},     {0x01A8, 0x01A8, -1, 1},    {0x01AD, 0x01AD, -1, 1},
    {0x01B0, 0x01B0, -1, 1},     {0x01B4, 0x01B6, -1, 2},    {0x01B9, 0x01B9, -1, 1},
    {0x01BD, 0x01BD, -1, 1},     {0x01BF, 0x01BF, 56, 1},    {0x01C5, 0x01C5, -1, 1},
    {0x01C6, 0x01C6, -2, 1},     {0x01C8, 0x01C8, -1, 1},    {0x01C9, 0x01C9, -2, 1},
    {0x01CB, 0x01CB, -1, 1},     {0x01CC, 0x01CC, -2, 1},    {0x01CE, 0x01DC, -1, 2},
    {0x01DD, 0x01DD, -79, 1},    {0x01DF, 0x01EF, -1, 2},    {0x01F2, 0x01F2, -1, 1},
    {0x01F3, 0x01F3, -2, 1},     {0x01F5, 0x01F5, -1, 1},    {0x01F9, 0x021F, -1, 2},
    {0x0223, 0x0233, -1, 2},     {0x023C, 0x023C, -1, 1},    {0x023F, 0x0240, 10815, 1},
    {0x0242, 0x0242, -1, 1},     {0x0247, 0x024F, -1, 2},    {0x0250, 0x0250, 10783, 1},
    {0x0251, 0x0251, 10780, 1},  {0x0252, 0x0252, 10782, 1}, {0x0253, 0x0253, -210, 1},
    {0x0254, 0x0254, -206, 1},   {0x0256, 0x0257, -205, 1},  {0x0259, 0x0259, -202, 1},
    {0x025B, 0x025B, -203, 1},   {0x025C, 0x025C, 42319, 1}, {0x0260, 0x0260, -205, 1},
    {0x0261, 0x0261, 42315, 1},  {0x0263, 0x0263, -207, 1},  {0x0265, 0x0265, 42280, 1},
    {0x0266, 0x0266, 42308, 1},  {0x0268, 0x0268, -209, 1},  {0x0269, 0x0269, -211, 1},
    {0x026A, 0x026A, 42308, 1},  {0x026B, 0x026B, 10743, 1}, {0x026C, 0x026C, 42305, 1},
    {0x026F, 0x026F, -211, 1},   {0x0271, 0x0271, 10749, 1}, {0x0272, 0x0272, -213, 1},
    {0x0275, 0x0275, -214, 1},   {0x027D, 0x027D, 10727, 1}, {0x0280, 0x0280, -218, 1},
    {0x0282, 0x0282, 42307, 1},  {0x0283, 0x0283, -218, 1},  {0x0287, 0x0287, 42282, 1},
    {0x0288, 0x0288, -218, 1},   {0x0289, 0x0289, -69, 1},   {0x028A, 0x028B, -217, 1},
    {0x028C, 0x028C, -71, 1},    {0x0292, 0x0292, -219, 1},  {0x029D, 0x029D, 42261, 1},
    {0x029E, 0x029E, 42258, 1},  {0x0345, 0x0345, 84, 1},    {0x0371, 0x0373, -1, 2},
    {0x0377, 0x0377, -1, 1},     {0x037B, 0x037D, 130, 1},   {0x03AC, 0x03AC, -38, 1},
    {0x03AD, 0x03AF, -37, 1},    {0x03B1, 0x03C1, -32, 1},   {0x03C2, 0x03C2, -31, 1},
    {0x03C3, 0x03CB, -32, 1},    {0x03CC, 0x03CC, -64, 1},   {0x03CD, 0x03CE, -63, 1},
    {0x03D0, 0x03D0, -62, 1},    {0x03D1, 0x03D1, -57, 1},   {0x03D5, 0x03D5, -47, 1},
    {0x03D6, 0x03D6, -54, 1},    {0x03D7, 0x03D7, -8, 1},    {0x03D9, 0x03EF, -1, 2},
    {0x03F0, 0x03F0, -86, 1},    {0x03F1, 0x03F1, -80, 1},   {0x03F2, 0x03F2, 7, 1},
    {0x03F3, 0x03F3, -116, 1},   {0x03F5, 0x03F5, -96, 1},   {0x03F8, 0x03F8, -1, 1},
    {0x03FB, 0x03FB, -1, 1},     {0x0430, 0x044F, -32, 1},   {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},     {0x048B, 0x04BF, -1, 2},    {0x04C2, 0x04CE, -1, 2},
    {0x04CF, 0x04CF, -15, 1},    {0x04D1, 0x052F, -1, 2},    {0x0561, 0x0586, -48, 1},
    {0x10D0, 0x10FA, 3008, 1},   {0x10FD, 0x10FF, 3008, 1},  {0x13F8, 0x13FD, -8, 1},
    {0x1C80, 0x1C80, -6254, 1},  {0x1C81, 0x1C81, -6253, 1}, {0x1C82, 0x1C82, -6244, 1},
    {0x1C83, 0x1C84, -6242, 1},  {0x1C85, 0x1C85, -6243, 1}, {0x1C86, 0x1C86, -6236, 1},
    {0x1C87, 0x1C87, -6181, 1},  {0x1C88, 0x1C88, 35266, 1}, {0x1D79, 0x1D79, 35332, 1},
    {0x1D7D, 0x1D7D, 3814, 1},   {0x1D8E, 0x1D8E, 35384, 1}, {0x1E01, 0x1E95, -1, 2},
    {0x1E9B, 0x1E9B, -59, 1},    {0x1EA1, 0x1EFF, -1, 2},    {0x1F00, 0x1F07, 8, 1},
    {0x1F10, 0x1F15, 8, 1},      {0x1F20, 0x1F27, 8, 1},     {0x1F30, 0x1F37, 8, 1},
    {0x1F40, 0x1F45, 8, 1},      {0x1F51, 0x1F57, 8, 2},     {0x1F60, 0x1F67, 8, 1},
    {0x1F70, 0x1F71, 74, 1},     {0x1F72, 0x1F75, 86, 1},    {0x1F76, 0x1F77, 100, 1},
    {0x1F78, 0x1F79, 128, 1},    {0x1F7A, 0x1F7B, 112, 1},   {0x1F7C, 0x1F7D, 126, 1},
    {0x1F80, 0x1F87, 8, 1},      {0x1F90, 0x1F97, 8, 1},     {0x1FA0, 0x1FA7, 8, 1},
    {0x1FB0, 0x1FB1, 8, 1},      {0x1FB3, 0x1FB3, 9, 1},     {0x1FBE, 0x1FBE, -7205, 1},
    {0x1FC3, 0x1FC3, 9, 1},      {0x1FD0, 0x1FD1, 8, 1},     {0x1FE0, 0x1FE1, 8, 1},
    {0x1FE5, 0x1FE5, 7, 1},      {0x1FF3, 0x1FF3, 9, 1},     {0x214E, 0x214E, -28, 1},
    {0x2170, 0x217F, -16, 1},    {0x2184, 0x2184, -1, 1},    {0x24D0, 0x24E9, -26, 1},
    {0x2C30, 0x2C5F, -48, 1},    {0x2C61, 0x2C61, -1, 1},    {0x2C65, 0x2C65, -10795, 1},
    {0x2C66, 0x2C66, -10792, 1}, {0x2C68, 0x2C6C, -1, 2},    {0x2C73, 0x2C73, -1, 1},
    {0x2C76, 0x2C76, -1, 1},     {0x2C81, 0x2CE3, -1, 2},    {0x2CEC, 0x2CEE, -1, 2},
    {0x2CF3, 0x2CF3, -1, 1},     {0x2D00, 0x2D25, -7264, 1}, {0x2D27, 0x2D27, -7264, 1},
    {0x2D2D, 0x2D2D, -7264, 1},  {0xA641, 0xA66D, -1, 2},    {0xA681, 0xA69B, -1, 2},
    {0xA723, 0xA72F, -1, 2},     {0xA733, 0xA76F, -1, 2},    {0xA77A, 0xA77C, -1, 2},
    {0xA77F, 0xA787, -1, 2},     {0xA78C, 0xA78C, -1, 1},    {0xA791, 0xA793, -1, 2},
    {0xA794, 0xA794, 48, 1},     {0xA797, 0xA7A9, -1, 2},    {0xA7B5, 0xA7C3, -1, 2},
    {0xA7C8, 0xA7CA, -1, 2},     {0xA7D1, 0xA7D1, -1, 1},    {0xA7D7, 0xA7D9, -1, 2},
    {0xA7F6, 0xA7F6, -1, 1},     {0xAB53, 0xAB53, -928, 1},  {0xAB70, 0xABBF, -38864, 1},
    {0xFF41, 0xFF5A, -32, 1},
};

// Covers NUL and the control characters below the blank, but not the no-break space U+00A0.
bool IsSpaceOrControl(char16_t c) {
  return c <= 0x20;
}

// What a lead byte starts: the sequence's length (0 for none), the range its second byte must
// be in (narrower where the short forms would be overlong, surrogates or above U+10FFFF), and
// the code point's bits that it carries.
struct Utf8Lead {
  size_t length;
  unsigned char low, high;
  char32_t bits;
};

// ASCII bytes get length 0 here too, so callers deal with bytes below 0x80 first.
Utf8Lead LeadOf(unsigned char b) {
  Utf8Lead lead{0, 0x80, 0xBF, 0};
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. Continuation
  // bytes and anything above 0xF4 match no branch either and keep length 0.
  if (b >= 0xC2 && b <= 0xDF) {
    lead.length = 2;
    lead.bits = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.length = 3;
    lead.bits = b & 0x0F;
    if (b == 0xE0)
      lead.low = 0xA0; // overlong
    else if (b == 0xED)
      lead.high = 0x9F; // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.length = 4;
    lead.bits = b & 0x07;
    if (b == 0xF0)
      lead.low = 0x90; // overlong
    else if (b == 0xF4)
      lead.high = 0x8F; // above U+10FFFF
  }
  return lead;
}

// The length of the invalid stretch at `s` that one U+FFFD stands for: the longest prefix
// of a well-formed sequence, at least one byte.
size_t InvalidLength(const unsigned char* s, size_t left) {
  const Utf8Lead lead = LeadOf(s[0]);
  if (lead.length == 0)
    return 1;
  // The second byte is checked against the lead's own range and later ones against the general
  // one. E2 82 followed by "x" gives 2, so one U+FFFD covers both bytes and "x" is kept. For E0 80
  // AF the second byte is below 0xA0, which gives 1; the other two bytes are then invalid by
  // themselves, making three U+FFFD.
  size_t i = 1;
  if (i < left && s[i] >= lead.low && s[i] <= lead.high) {
    ++i;
    while (i < lead.length && i < left && (s[i] & 0xC0) == 0x80)
      ++i;
  }
  return i;
}

// Decodes UTF-8; an invalid stretch gives U+FFFD, or stops the decoding when `strict`.
bool DecodeUtf8(std::string_view s, bool strict, UString& out) {
  // Sized for the worst case up front, so the loop can write through a bare pointer without bounds
  // checks; the resize at the end cuts off what was not used. Four bytes give two units, and an
  // invalid stretch of at least one byte gives one.
  out.assign(s.size(), u'\0'); // no byte gives more than one UTF-16 unit
  char16_t* w = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    if (*p < 0x80) {
      *w++ = *p++;
      continue;
    }
    const Utf8Sequence seq = ReadUtf8(p, end - p);
    if (seq.length == 0) {
      // A strict failure leaves out at full size with only its start filled in, so the caller must
      // discard it.
      if (strict)
        return false;
      *w++ = u'\uFFFD';
      p += InvalidLength(p, end - p);
      continue;
    }
    // Code points above the BMP become a surrogate pair. For U+1F600 the offset is 0xF600: its
    // upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    if (seq.code < 0x10000) {
      *w++ = static_cast<char16_t>(seq.code);
    } else {
      *w++ = static_cast<char16_t>(0xD800 + ((seq.code - 0x10000) >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + ((seq.code - 0x10000) & 0x3FF));
    }
    p += seq.length;
  }
  out.resize(w - out.data());
  return true;
}

} // namespace

// Reads s[0] unconditionally, so left must be at least 1. A sequence cut off by the end of the
// data counts as malformed.
Utf8Sequence ReadUtf8(const unsigned char* s, size_t left) {
  if (s[0] < 0x80)
    return {1, s[0]};
  const Utf8Lead lead = LeadOf(s[0]);
  // Checking the second byte against the narrowed range is enough to exclude overlong forms,
  // surrogates and values above U+10FFFF, since that byte holds the highest bits after the lead's.
  if (lead.length == 0 || left < 2 || s[1] < lead.low || s[1] > lead.high)
    return {0, 0};
  // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 here and 0x20AC
  // after the loop.
  char32_t code = (lead.bits << 6) | (s[1] & 0x3F);
  for (size_t i = 2; i < lead.length; ++i) {
    if (i >= left || (s[i] & 0xC0) != 0x80)
      return {0, 0};
    code = (code << 6) | (s[i] & 0x3F);
  }
  return {lead.length, code};
}

// ASCII is answered without the table. Otherwise one candidate run is found and the character must
// lie on one of its steps.
char16_t UnicodeUpperChar(char16_t c) {
  if (c < 0x80)
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  // The last run that starts at or before c.
  const auto* it = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), c,
                                    [](char16_t v, const CaseRun& r) { return v < r.first; });
  if (it == std::begin(kUpperRuns))
    return c;
  const CaseRun& run = *(it - 1);
  // The candidate may end before c or step over it. 0x00F7 finds the run 0x00E0 to 0x00F6, lies
  // past its end and stays.
  if (c > run.last || (c - run.first) % run.step != 0)
    return c;
  return static_cast<char16_t>(c + run.delta);
}

UString UpperCase(std::u16string_view s) {
  UString out(s);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - 32);
  return out;
}

// Works unit by unit, so the length never changes; no run reaches into the surrogates, which keeps
// pairs intact.
UString UnicodeUpperCase(std::u16string_view s) {
  UString out(s);
  for (char16_t& c : out)
    c = UnicodeUpperChar(c);
  return out;
}

UString Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  // For a text of blanks only, b reaches e here, the second loop does not run and the result is
  // empty.
  while (b < e && IsSpaceOrControl(s[b]))
    ++b;
  while (e > b && IsSpaceOrControl(s[e - 1]))
    --e;
  return UString(s.substr(b, e - b));
}

UString IntToStr(int64_t value) {
  // Through the unsigned value, so that the smallest int64 has a magnitude too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Room enough for 19 digits and a sign, the longest an int64 needs.
  char16_t buffer[24];
  size_t n = 0;
  // Digits come out lowest first and the sign last, so -42 is stored as "24-" and read backwards
  // for the result. Testing after the body lets 0 produce one digit.
  do {
    buffer[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    buffer[n++] = u'-';
  return UString(std::make_reverse_iterator(buffer + n), std::make_reverse_iterator(buffer));
}

UString IntToHex(uint64_t value, int digits) {
  constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  UString out;
  do {
    out += kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  // Pads but never cuts: a value with more digits than asked for keeps them. The cast makes the
  // comparison signed, so a negative count adds nothing.
  while (static_cast<int>(out.size()) < digits)
    out += u'0';
  std::reverse(out.begin(), out.end());
  return out;
}

UString StringReplaceAll(std::u16string_view s, std::u16string_view pattern,
                         std::u16string_view replacement) {
  // An empty pattern would match at the same position forever, as the search moves on by the
  // pattern's length.
  if (pattern.empty())
    return UString(s);
  UString out;
  size_t from = 0;
  // Matches do not overlap: replacing "aa" by "a" in "aaaa" finds positions 0 and 2 and gives
  // "aa".
  for (size_t at; (at = s.find(pattern, from)) != std::u16string_view::npos;
       from = at + pattern.size()) {
    out.append(s.substr(from, at - from));
    out.append(replacement);
  }
  out.append(s.substr(from));
  return out;
}

// An empty part is contained in every string.
bool Contains(std::u16string_view s, std::u16string_view part) {
  return s.find(part) != std::u16string_view::npos;
}

// Consumes blanks, sign and prefix in that order, then requires the rest to be digits of the
// chosen base. Anything left over, including a trailing blank, rejects the whole text.
std::optional<int32_t> TryStrToInt(std::u16string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  // Only the blank itself is skipped; a leading tab makes the text invalid.
  while (i < n && s[i] == u' ')
    ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  bool hex = false;
  // The letter x works as a prefix without the 0, so "xA" is 10. A lone "0" fails both tests and
  // is read as decimal.
  if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i == n)
    return std::nullopt; // no digits
  uint64_t value = 0;
  if (hex) {
    for (; i < n; ++i) {
      const char16_t c = s[i];
      unsigned digit;
      if (c >= u'0' && c <= u'9')
        digit = c - u'0';
      else if (c >= u'a' && c <= u'f')
        digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        digit = c - u'A' + 10;
      else
        return std::nullopt;
      value = value * 16 + digit;
      // Checked after every digit, so the 64-bit value cannot overflow however long the text is,
      // and leading zeros do no harm.
      if (value > 0xFFFFFFFFu)
        return std::nullopt;
    }
    // A 32-bit pattern: $FFFFFFFF is -1, and the sign negates the pattern.
    uint32_t pattern = static_cast<uint32_t>(value);
    // Negation wraps within 32 bits: -$1 gives 0xFFFFFFFF, which is -1, -$FFFFFFFF gives 1, and
    // -$80000000 stays the smallest int32.
    if (negative)
      pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
  }
  // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  for (; i < n; ++i) {
    const char16_t c = s[i];
    if (c < u'0' || c > u'9')
      return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > limit)
      return std::nullopt;
  }
  return static_cast<int32_t>(negative ? 0 - value : value);
}

// The fallback covers bad syntax and numbers out of range alike.
int32_t StrToIntDef(std::u16string_view s, int32_t fallback) {
  return TryStrToInt(s).value_or(fallback);
}

UString FromUtf8(std::string_view s) {
  UString out;
  // The result can be ignored, because decoding fails only when strict.
  DecodeUtf8(s, false, out);
  return out;
}

std::optional<UString> TryFromUtf8(std::string_view s) {
  UString out;
  if (!DecodeUtf8(s, true, out))
    return std::nullopt;
  return out;
}

// Encodes whatever it is given, so the caller must pass a valid code point; ToUtf8 replaces lone
// surrogates before calling it. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  // Exact for ASCII text; other characters need more bytes and the string grows.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // The reverse of the split in DecodeUtf8: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The low half is then skipped so it is not taken for a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD; // a lone surrogate has no UTF-8 form
    }
    AppendUtf8(out, c);
  }
  return out;
}

UString BoxLines(std::u16string_view text) {
  UString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // Only two different characters pair up, so CR CR is two breaks and CR LF CR LF is two as
      // well, not four.
      const char16_t other = c == u'\r' ? u'\n' : u'\r';
      if (i + 1 < text.size() && text[i + 1] == other)
        ++i;
      out += u'\n';
    } else {
      out += c;
    }
  }
  // A text made of line breaks alone becomes empty.
  while (!out.empty() && out.back() == u'\n')
    out.pop_back();
  return out;
}

} // namespace sys
