// The action file reader on hostile text: very long lines, very many entries, NUL characters,
// broken UTF-16 and UTF-8. Nothing may crash, and what is readable must read as written.
#include "platform/mem_ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/utf16_bytes.h"

namespace {

using sys::TMemIniFile;
using sys::UString;
using Lines = std::vector<UString>;
using sys::testing::Utf16Bytes;

TMemIniFile FromBytes(const std::string& bytes) {
  return TMemIniFile::FromText(sys::DecodeIniText(bytes));
}

TEST(IniBadInput, LinesOfOneMegabyteReadWhole) {
  const UString big(1 << 20, u'x');
  const UString name = u"S" + big, key = u"K" + big, value = u"V" + big + u"=" + big;
  const TMemIniFile ini =
      FromBytes("\xEF\xBB\xBF[" + sys::ToUtf8(name) + "]\r\n  " + sys::ToUtf8(key) + "  =  " +
                sys::ToUtf8(value) + "  \r\n" + sys::ToUtf8(big) + "\r\n[VERSFILES]\r\n*" +
                sys::ToUtf8(big) + "\r\n[" + sys::ToUtf8(big));
  EXPECT_EQ(ini.ReadString(name, key, u""), value);
  Lines lines;
  ini.ReadSectionValues(name, lines);
  EXPECT_EQ(lines, (Lines{key + u"=" + value, big}));
  ini.ReadSectionValues(u"VERSFILES", lines);
  // The last line has no closing bracket: an entry of the section before it.
  EXPECT_EQ(lines, (Lines{u"*" + big, u"[" + big}));
}

TEST(IniBadInput, AMillionEntriesAndAMillionSections) {
  constexpr int kCount = 1'000'000;
  UString text = u"[VERSFILES]\n";
  for (int i = 0; i < kCount; ++i)
    text += u"f" + sys::IntToStr(i) + u".dll\n";
  text += u"[RUN]\nFileName=a.exe\n";
  for (int i = 0; i < kCount; ++i)
    text += u"[s" + sys::IntToStr(i % 1000) + u"]\nk=" + sys::IntToStr(i) + u"\n";
  const TMemIniFile ini = TMemIniFile::FromText(text);
  Lines lines;
  ini.ReadSectionValues(u"versfiles", lines);
  ASSERT_EQ(lines.size(), size_t(kCount));
  EXPECT_EQ(lines.front(), u"f0.dll");
  EXPECT_EQ(lines[123456], u"f123456.dll");
  EXPECT_EQ(lines.back(), u"f999999.dll");
  EXPECT_EQ(ini.ReadString(u"RUN", u"FileName", u""), u"a.exe");
  // A section that comes a thousand times: only its last occurrence counts.
  EXPECT_EQ(ini.ReadInteger(u"S7", u"k", -1), 999007);
  EXPECT_EQ(ini.ReadString(u"missing", u"k", u"none"), u"none");
}

TEST(IniBadInput, NulEndsTheTextInEveryEncoding) {
  const UString text =
      UString(u"[RUN]\r\nFileName=a.exe") + u'\0' + u"b\r\n[VERSFILES]\r\nx.dll\r\n";
  const std::string encodings[] = {
      "\xEF\xBB\xBF" + std::string(sys::ToUtf8(text)), // UTF-8 keeps the NUL byte
      Utf16Bytes(text, false),
      Utf16Bytes(text, true),
      std::string(sys::ToUtf8(text)),
  };
  for (const std::string& bytes : encodings) {
    const TMemIniFile ini = FromBytes(bytes);
    EXPECT_EQ(ini.ReadString(u"RUN", u"FileName", u""), u"a.exe");
    Lines lines{u"left over"};
    ini.ReadSectionValues(u"VERSFILES", lines);
    EXPECT_EQ(lines, Lines{});
  }
  // A NUL first: nothing at all; inside a section header: the header is cut and is none.
  EXPECT_EQ(FromBytes(std::string("\0[RUN]\nFileName=a", 17)).ReadString(u"RUN", u"FileName", u"-"),
            u"-");
  EXPECT_EQ(FromBytes(std::string("[RUN]\nFileName=a\n[R\0UN]\nFileName=b", 34))
                .ReadString(u"RUN", u"FileName", u"-"),
            u"a");
}

TEST(IniBadInput, LoneSurrogatesInUtf16StayAndCompareAsThemselves) {
  const char16_t high = 0xD800, low = 0xDFFF;
  const UString section = UString(u"s") + high, key = UString(1, low) + u"k";
  const UString value = UString(u"v") + high + u"w" + low;
  const UString text = u"[" + section + u"]\r\n" + key + u"=" + value + u"\r\n[VERSFILES]\r\n" +
                       high + u"\r\n" + low + high + u".dll\r\n[RUN]\r\nFileName=" + high;
  for (bool bigEndian : {false, true}) {
    // A lone high surrogate last, then half a character.
    const std::string bytes = Utf16Bytes(text, bigEndian) + "\x41";
    const TMemIniFile ini = FromBytes(bytes);
    EXPECT_EQ(ini.ReadString(section, key, u""), value);
    EXPECT_EQ(ini.ReadString(u"S" + UString(1, high), key, u""), value); // case of the rest
    Lines lines;
    ini.ReadSectionValues(u"VERSFILES", lines);
    EXPECT_EQ(lines, (Lines{UString(1, high), UString{low, high} + u".dll"}));
    EXPECT_EQ(ini.ReadString(u"RUN", u"FileName", u""), UString(1, high));
  }
  // A byte order mark alone, or with one byte after it: an empty text.
  EXPECT_EQ(sys::DecodeIniText("\xFF\xFE"), u"");
  EXPECT_EQ(sys::DecodeIniText(std::string("\xFE\xFF\x00", 3)), u"");
}

TEST(IniBadInput, InvalidUtf8AfterTheMarkReadsAsEmpty) {
  const char* const bad[] = {
      "\xC0\xAF",         // overlong "/"
      "\xE0\x80\xAF",     // overlong, three bytes
      "\xED\xA0\x80",     // an encoded surrogate
      "\xF4\x90\x80\x80", // above U+10FFFF
      "\xE2\x82",         // cut at the end
      "\x80",             // a continuation byte alone
      "\xFE",
      "\xFF",
      "\xF8\x88\x80\x80\x80", // five bytes
  };
  for (const char* b : bad) {
    const TMemIniFile ini =
        FromBytes("\xEF\xBB\xBF[RUN]\nFileName=a.exe\n[X]\nk=" + std::string(b));
    EXPECT_EQ(ini.ReadString(u"RUN", u"FileName", u"-"), u"-") << b;
  }
  // Four bytes that are valid give a surrogate pair.
  const TMemIniFile ini = FromBytes("\xEF\xBB\xBF[RUN]\nFileName=\xF0\x9D\x84\x9E");
  EXPECT_EQ(ini.ReadString(u"RUN", u"FileName", u""), u"\U0001D11E");
}

TEST(IniBadInput, EveryByteWithoutAMarkIsReadSomehow) {
  // Bytes the code page does not map become some character; none swallows what follows.
  std::string printable, high;
  for (int b = 0x21; b < 0x7F; ++b)
    printable += static_cast<char>(b);
  for (int b = 0x7F; b < 0x100; ++b)
    high += static_cast<char>(b);
  const TMemIniFile ini =
      FromBytes("[RUN]\nFileName=a.exe\n[X]\nk=" + printable + high + "\n[Y]\nk=y");
  EXPECT_EQ(ini.ReadString(u"RUN", u"FileName", u""), u"a.exe");
  EXPECT_EQ(ini.ReadString(u"Y", u"k", u""), u"y");
  const UString x = ini.ReadString(u"X", u"k", u"");
  EXPECT_EQ(x.substr(0, printable.size()), sys::FromUtf8(printable));
  EXPECT_GT(x.size(), printable.size());
}

TEST(IniBadInput, OnlyLineBreaksAndBlanks) {
  const UString breaks = UString(300'000, u'\r') + UString(300'000, u'\n') +
                         u"\r\r\n\n\t \x01\x1F" + u"[A]" + UString(100'000, u' ') + u"\r\nk=1";
  const TMemIniFile ini = TMemIniFile::FromText(breaks);
  EXPECT_EQ(ini.ReadInteger(u"A", u"k", 0), 1);
}

} // namespace
