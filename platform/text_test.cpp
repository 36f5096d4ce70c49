/*
 * Pins down the string helpers at their edges: number syntax and 32-bit limits, upper-casing
 * across the whole BMP, trimming, replacing, and UTF-8 in both directions. Most checks compare one
 * call with a literal; the number syntax and the malformed UTF-8 are tables run by a loop that
 * prints the failing input.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

using sys::UString;

// An empty value means the text must be rejected, which keeps a rejected text distinct from one
// that parses to 0.
struct IntCase {
  const char16_t* text;
  std::optional<int32_t> value;
};

// Rows come in near pairs that differ in one respect, such as "$80000000" and "-$80000000", both
// the smallest int32, or "$FFFFFFFF" and "$100000000", the last pattern that fits and the first
// that does not.
TEST(TryStrToInt, RunTimeLibrarySyntax) {
  const IntCase cases[] = {
      // Start-up pause values.
      {u"10", 10},
      {u"$A", 10},
      {u"0xA", 10},
      {u"0XA", 10},
      {u"xA", 10},
      {u"Xa", 10},
      {u"-5", -5},
      {u"abc", std::nullopt},
      {u"5s", std::nullopt},
      {u"", std::nullopt},
      // Blanks lead only; a sign precedes the prefix.
      {u"   42", 42},
      {u"42 ", std::nullopt},
      {u"\t42", std::nullopt},
      {u"- 5", std::nullopt},
      {u"+7", 7},
      {u"-$1", -1},
      {u"+0x10", 16},
      {u"-0x10", -16},
      {u"$-1", std::nullopt},
      // Prefixes without digits, and lone signs.
      {u"$", std::nullopt},
      {u"0x", std::nullopt},
      {u"x", std::nullopt},
      {u"-", std::nullopt},
      {u"+", std::nullopt},
      {u" ", std::nullopt},
      {u"0", 0},
      {u"00", 0},
      // Decimal must fit in 32 bits.
      {u"2147483647", 2147483647},
      {u"2147483648", std::nullopt},
      {u"-2147483648", INT32_MIN},
      {u"-2147483649", std::nullopt},
      {u"0000000000000000000012", 12},
      {u"99999999999999999999", std::nullopt},
      // Hexadecimal is a 32-bit pattern.
      {u"$FFFFFFFF", -1},
      {u"0xffffffff", -1},
      {u"$80000000", INT32_MIN},
      {u"-$80000000", INT32_MIN},
      {u"-$FFFFFFFF", 1},
      {u"$100000000", std::nullopt},
      {u"$0000000000FF", 255},
      {u"$FG", std::nullopt},
      {u"100ms", std::nullopt},
      {u"0x64", 100},
      {u"$64", 100},
      {u"1.5", std::nullopt},
      {u"\uFF11", std::nullopt}, // a full-width digit is no digit
  };
  for (const IntCase& c : cases)
    EXPECT_EQ(sys::TryStrToInt(c.text), c.value) << sys::ToUtf8(c.text);
  // Uses a text that cannot parse, so the 7 can only come from the fallback.
  EXPECT_EQ(sys::StrToIntDef(u"abc", 7), 7);
}

TEST(UnicodeUpperCase, LatinCyrillicGreekAndWhatStays) {
  EXPECT_EQ(sys::UnicodeUpperCase(u"versfiles"), u"VERSFILES");
  EXPECT_EQ(sys::UnicodeUpperCase(u"àéîõüÿ"), u"ÀÉÎÕÜŸ");
  EXPECT_EQ(sys::UnicodeUpperCase(u"ąčęłńšžő"), u"ĄČĘŁŃŠŽŐ");
  EXPECT_EQ(sys::UnicodeUpperCase(u"каталог ёжик ї є ґ ў"), u"КАТАЛОГ ЁЖИК Ї Є Ґ Ў");
  // The final sigma and the ordinary small sigma share one capital, so upper-casing cannot be
  // undone by lower-casing.
  EXPECT_EQ(sys::UnicodeUpperCase(u"αβγ άέήίόύώ ς"), u"ΑΒΓ ΆΈΉΊΌΎΏ Σ");
  // No one-character capital: stays. Capitals, digits and marks stay.
  EXPECT_EQ(sys::UnicodeUpperCase(u"ß ÀZ 09 _[]"), u"ß ÀZ 09 _[]");
  // Surrogates are not touched: 𐐨 (U+10428) keeps both halves.
  EXPECT_EQ(sys::UnicodeUpperCase(u"\U00010428"), u"\U00010428");
  // The digraph exists in small, title and capital form. The first two have separate runs, with -2
  // and -1, that must both end at U+01C4, and the capital must stay there.
  EXPECT_EQ(sys::UnicodeUpperChar(u'ǆ'), u'Ǆ');
  EXPECT_EQ(sys::UnicodeUpperChar(u'ǅ'), u'Ǆ');
  EXPECT_EQ(sys::UnicodeUpperChar(u'Ǆ'), u'Ǆ');
}

TEST(UnicodeUpperCase, MapsNoCapitalAndIsIdempotent) {
  // The counter is 32 bits wide because a char16_t would wrap from 0xFFFF to 0 and the loop would
  // never end.
  for (char32_t c = 0; c < 0x10000; ++c) {
    const auto ch = static_cast<char16_t>(c);
    const char16_t up = sys::UnicodeUpperChar(ch);
    // Applying the mapping twice must change nothing more. A table entry whose result is itself
    // the start of another mapping would fail here.
    EXPECT_EQ(sys::UnicodeUpperChar(up), up) << std::hex << static_cast<unsigned>(c);
    if (c >= 0xD800 && c <= 0xDFFF) {
      EXPECT_EQ(up, ch);
    }
  }
}

TEST(UpperCase, AsciiOnly) {
  // Both non-ASCII letters have capitals in UnicodeUpperCase and must still stay small here.
  EXPECT_EQ(sys::UpperCase(u"/help ä ж"), u"/HELP ä ж");
}

TEST(Trim, ControlsAndBlanksGoOtherCharactersStay) {
  // Blanks between the letters are kept; only the two ends are trimmed.
  EXPECT_EQ(sys::Trim(u" \t\r\n\x01 a b \x1F"), u"a b");
  // The no-break space is 0xA0, above the limit of 32, so it is not trimmed.
  EXPECT_EQ(sys::Trim(u"\u00A0a\u00A0"), u"\u00A0a\u00A0");
  EXPECT_EQ(sys::Trim(u" \t "), u"");
}

TEST(Numbers, IntToStrAndIntToHex) {
  EXPECT_EQ(sys::IntToStr(0), u"0");
  EXPECT_EQ(sys::IntToStr(-42), u"-42");
  // The one value whose magnitude does not fit in an int64.
  EXPECT_EQ(sys::IntToStr(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(sys::IntToHex(0x1AB, 8), u"000001AB");
  // Ten digits where eight were asked for: the width is a minimum and nothing is cut.
  EXPECT_EQ(sys::IntToHex(0xFFFFFFFFFFull, 8), u"FFFFFFFFFF");
  EXPECT_EQ(sys::IntToHex(0, 0), u"0");
}

TEST(StringReplaceAll, LeftToRightWithoutRescanning) {
  EXPECT_EQ(sys::StringReplaceAll(u"a[X]b[X]", u"[X]", u"PC"), u"aPCbPC");
  // Searching the inserted text again would never end here, as each replacement contains the
  // pattern.
  EXPECT_EQ(sys::StringReplaceAll(u"aaa", u"a", u"aa"), u"aaaaaa");
  EXPECT_EQ(sys::StringReplaceAll(u"aaaa", u"aa", u"a"), u"aa");
  EXPECT_EQ(sys::StringReplaceAll(u"[x]", u"[X]", u"PC"), u"[x]"); // case-exact
  EXPECT_EQ(sys::StringReplaceAll(u"abc", u"", u"-"), u"abc");
  EXPECT_TRUE(sys::Contains(u"abc", u"bc"));
  EXPECT_FALSE(sys::Contains(u"abc", u"BC"));
}

TEST(Utf8, RoundTripAndReplacement) {
  // Holds one character for each UTF-8 length from one to four bytes; the last is a surrogate pair
  // in UTF-16.
  const UString text = u"a ж € \U0001F600";
  EXPECT_EQ(sys::ToUtf8(text), "a \xD0\xB6 \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(sys::FromUtf8(sys::ToUtf8(text)), text);
  EXPECT_EQ(sys::TryFromUtf8(sys::ToUtf8(text)), text);
  // Lone surrogates have no UTF-8 form.
  EXPECT_EQ(sys::ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");

  // Malformed bytes and the text that lenient decoding must give. The number of U+FFFD matters:
  // there is one for each invalid stretch, not one for each sequence that was intended.
  struct Bad {
    const char* bytes;
    const char16_t* replaced;
  };
  const Bad bad[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"}, // overlong
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
      {"a\xE2\x82", u"a\uFFFD"}, // cut short: one replacement for the prefix
      {"\xE2\x82x", u"\uFFFDx"},
      {"\x80", u"\uFFFD"},
      {"\xFF", u"\uFFFD"},
  };
  // Each row goes through both conversions, so the lenient and the strict one must agree on what
  // is malformed.
  for (const Bad& b : bad) {
    EXPECT_EQ(sys::FromUtf8(b.bytes), b.replaced) << b.bytes;
    EXPECT_EQ(sys::TryFromUtf8(b.bytes), std::nullopt) << b.bytes;
  }
}

} // namespace
