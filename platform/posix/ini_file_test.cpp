/*
 * Writes small ini files into a temporary folder and reads values back through sys::TIniFile. The
 * cases cover number formats, repeated names, encodings, long values, a file rewritten between two
 * reads, and paths that cannot be read, where the caller's fallback must come back.
 */
#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/utf16_bytes.h"

namespace {

using sys::UString;

TEST(TIniFile, PauseOnStartValues) {
  struct Case {
    const char* value;
    int32_t pause;
  };
  // The fallback is 0, so the rows with 0 do not tell a refused value from one read as zero.
  // "0xFFFFFFFF" sets all 32 bits and reads as -1, while "4294967296" is 2^32, one more than 32
  // bits hold.
  const Case cases[] = {
      {"3", 3},       {"10", 10},     {"$A", 10},         {"0xA", 10},       {"0XA", 10},
      {"  10  ", 10}, {"\"10\"", 10}, {"-5", -5},         {"abc", 0},        {"5s", 0},
      {"", 0},        {"0x", 0},      {"0xFFFFFFFF", -1}, {"4294967296", 0},
  };
  sys::testing::TempDir dir;
  for (const Case& c : cases) {
    dir.Write(u"k.ini", std::string("[PATH]\r\nPAUSEONSTART=") + c.value + "\r\n");
    sys::TIniFile ini(dir / u"k.ini");
    EXPECT_EQ(ini.ReadInteger(u"PATH", u"PAUSEONSTART", 0), c.pause) << c.value;
  }
}

TEST(TIniFile, NamesQuotesFirstOccurrenceAndEncodings) {
  sys::testing::TempDir dir;
  const UString text = u"[path]\r\nactionsfile = \"\\\\сервер\\общий\\действия.ini\"\r\n"
                       u"ACTIONSFILE=second.ini\r\n[PATH]\r\nPAUSEONSTART=9\r\n";
  dir.Write(u"utf16.ini", sys::testing::Utf16Bytes(text, false));
  // The three bytes in front are the UTF-8 byte order mark.
  dir.Write(u"utf8.ini", "\xEF\xBB\xBF" + sys::ToUtf8(text));
  for (const char16_t* name : {u"utf16.ini", u"utf8.ini"}) {
    sys::TIniFile ini(dir / name);
    // The name is found in another case, the quotes are gone, and the first of the two entries
    // wins over second.ini.
    EXPECT_EQ(ini.ReadString(u"PATH", u"ACTIONSFILE", u""), u"\\\\сервер\\общий\\действия.ini");
    EXPECT_EQ(ini.ReadInteger(u"PATH", u"PAUSEONSTART", 0), 0); // only the first PATH counts
    EXPECT_EQ(ini.ReadString(u"PATH", u"MISSING", u"dflt"), u"dflt");
    EXPECT_EQ(ini.ReadString(u"OTHER", u"ACTIONSFILE", u"dflt"), u"dflt");
  }
}

TEST(TIniFile, NoLengthLimitAndEachReadSeesTheFileAsItIs) {
  sys::testing::TempDir dir;
  const std::string longPath(5000, 'p');
  dir.Write(u"k.ini", "[PATH]\nACTIONSFILE=" + longPath + "\n");
  sys::TIniFile ini(dir / u"k.ini");
  EXPECT_EQ(ini.ReadString(u"PATH", u"ACTIONSFILE", u""), sys::FromUtf8(longPath));
  // The same ini object must see the new text, so it may not keep anything from the read before.
  dir.Write(u"k.ini", "[PATH]\nACTIONSFILE=b.ini\n");
  EXPECT_EQ(ini.ReadString(u"PATH", u"ACTIONSFILE", u""), u"b.ini");
}

TEST(TIniFile, UnreadableFileGivesTheDefaults) {
  sys::testing::TempDir dir;
  sys::TIniFile missing(dir / u"missing.ini");
  EXPECT_EQ(missing.ReadString(u"PATH", u"ACTIONSFILE", u"dflt"), u"dflt");
  EXPECT_EQ(missing.ReadInteger(u"PATH", u"PAUSEONSTART", 0), 0);
  sys::TIniFile folder(dir.Path());
  // ReadWholeFile refuses a folder and ReadString catches the exception. The fallback is 4 here
  // because a 0 could also come from a number that was read.
  EXPECT_EQ(folder.ReadInteger(u"PATH", u"PAUSEONSTART", 4), 4);
}

} // namespace
