#include "platform/profile_text.h"

#include <gtest/gtest.h>

namespace {

using sys::UString;

TEST(FindProfileString, ReadingRules) {
  struct Case {
    const char16_t* text;
    const char16_t* key;
    std::optional<UString> value; // in section PATH
  };
  const Case cases[] = {
      {u"[PATH]\r\nACTIONSFILE=C:\\a.ini\r\n", u"ACTIONSFILE", u"C:\\a.ini"},
      {u"[path]\nactionsfile=x", u"ACTIONSFILE", u"x"},
      {u"[PATH]\nActionsFile=x", u"actionsFILE", u"x"},
      // Blanks around names and values go; one pair of matching quotes goes.
      {u"  [ PATH ]  \n  ACTIONSFILE  =  x y  ", u"ACTIONSFILE", u"x y"},
      {u"[PATH]\nACTIONSFILE=\" C:\\my dir\\a.ini \"", u"ACTIONSFILE", u" C:\\my dir\\a.ini "},
      {u"[PATH]\nACTIONSFILE='x'", u"ACTIONSFILE", u"x"},
      {u"[PATH]\nACTIONSFILE=\"x'", u"ACTIONSFILE", u"\"x'"},
      {u"[PATH]\nACTIONSFILE=\"\"x\"\"", u"ACTIONSFILE", u"\"x\""},
      {u"[PATH]\nACTIONSFILE=\"", u"ACTIONSFILE", u"\""},
      {u"[PATH]\nACTIONSFILE=\"\"", u"ACTIONSFILE", u""},
      {u"[PATH]\nACTIONSFILE=", u"ACTIONSFILE", u""},
      // The first section of a name and the first occurrence of a key count.
      {u"[PATH]\nPAUSEONSTART=1\n[PATH]\nPAUSEONSTART=2\nACTIONSFILE=b", u"PAUSEONSTART", u"1"},
      {u"[PATH]\nPAUSEONSTART=1\n[PATH]\nACTIONSFILE=b", u"ACTIONSFILE", std::nullopt},
      {u"[PATH]\nPAUSEONSTART=1\npauseonstart=2", u"PAUSEONSTART", u"1"},
      {u"[OTHER]\nPAUSEONSTART=1\n[PATH]\nPAUSEONSTART=2", u"PAUSEONSTART", u"2"},
      // Comments, lines before any section, lines without "=", other line ends, a NUL.
      {u"[PATH]\n;PAUSEONSTART=1", u"PAUSEONSTART", std::nullopt},
      {u"PAUSEONSTART=1\n[PATH]", u"PAUSEONSTART", std::nullopt},
      {u"[PATH]\nPAUSEONSTART\nPAUSEONSTART=3", u"PAUSEONSTART", u"3"},
      {u"[PATH]\rA=1\rPAUSEONSTART=4\r", u"PAUSEONSTART", u"4"},
      {u"[PATH] ; settings\nPAUSEONSTART=5", u"PAUSEONSTART", u"5"},
      {u"[PATH\nPAUSEONSTART=5", u"PAUSEONSTART", std::nullopt},
      {u"[Путь]\nКлюч=значение", u"ключ", std::nullopt},
      {u"", u"ACTIONSFILE", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys::FindProfileString(c.text, u"PATH", c.key), c.value) << sys::ToUtf8(c.text);
  EXPECT_EQ(sys::FindProfileString(u"[Путь]\nКлюч=значение", u"ПУТЬ", u"ключ"), u"значение");
  EXPECT_EQ(sys::FindProfileString(std::u16string_view(u"[PATH]\0\nA=1", 11), u"PATH", u"A"),
            std::nullopt);
}

TEST(ProfileInteger, PauseOnStartValues) {
  struct Case {
    const char16_t* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {u"10", 10},
      {u"$A", 10},
      {u"0xA", 10},
      {u"0XA", 10},
      {u"xA", 10},
      {u"0x", std::nullopt},
      {u"0x0", 0},
      {u"0xFFFFFFFF", -1},
      {u"0x100000000", std::nullopt},
      {u"0x-1", std::nullopt},
      {u"-5", -5},
      {u"abc", std::nullopt},
      {u"5s", std::nullopt},
      {u"", std::nullopt},
      {u"3", 3},
      // Only a value that begins with "0x" has it read as "$"; the rest is the run-time
      // library's syntax, which allows blanks, a sign, "$" or "x", but no "0x" behind them.
      {u"+0x1", std::nullopt},
      {u"-0x1", std::nullopt},
      {u"  0x1", std::nullopt},
      {u" +0X1", std::nullopt},
      {u"+$1", 1},
      {u"-x1", -1},
      {u"  $A", 10},
      {u" 12", 12},
      {u"+7", 7},
      {u"00x1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys::ProfileInteger(c.text), c.value) << sys::ToUtf8(c.text);
}

} // namespace
