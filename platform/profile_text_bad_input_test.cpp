// The default settings reader on hostile text: very long and very many lines, NUL characters,
// lone surrogates, brackets and quotes that are never closed.
#include "platform/profile_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using sys::FindProfileString;
using sys::UString;

TEST(ProfileTextBadInput, HostileLines) {
  const UString big(1 << 20, u'a');
  const char16_t high = 0xD800, low = 0xDC00;
  struct Case {
    UString text;
    std::optional<UString> value; // of ACTIONSFILE in PATH
  };
  const Case cases[] = {
      {u"[PATH]\r\nACTIONSFILE=" + big + u"\r\n", big},
      {u"[" + big + u"]\r\nACTIONSFILE=x\r\n[PATH]\r\n" + big + u"=y\r\nACTIONSFILE=z", u"z"},
      {u"[PATH]\r\n" + big + u"\r\nACTIONSFILE=\"" + big, u"\"" + big},
      {UString(u"[PATH]\nACTIONSFILE=a") + u'\0' + u"b\n", u"a"},
      {UString(u"[PA") + u'\0' + u"TH]\nACTIONSFILE=a\n", std::nullopt},
      {UString(u"[PATH]\nACTIONSFILE=") + high + u"x" + low, UString(1, high) + u"x" + low},
      {UString(u"[PATH") + high + u"]\nACTIONSFILE=a\n", std::nullopt},
      {u"[PATH\nACTIONSFILE=a\n", std::nullopt},
      {u"[PATH]\n[\nACTIONSFILE=a\n", u"a"},
      {u"[PATH]\nACTIONSFILE='\n", u"'"},
      {u"[PATH]\nACTIONSFILE=\"\"\n", u""},
      {u"[PATH]\nACTIONSFILE=\"a'\n", u"\"a'"},
      {UString(300'000, u'\r') + u"[PATH]" + UString(300'000, u'\n') + u"ACTIONSFILE=a", u"a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindProfileString(c.text, u"PATH", u"ACTIONSFILE"), c.value)
        << sys::ToUtf8(c.text.substr(0, 60));
}

TEST(ProfileTextBadInput, AMillionLinesBeforeTheSection) {
  UString text;
  for (int i = 0; i < 1'000'000; ++i)
    text += u"k" + sys::IntToStr(i) + u"=v\n";
  text += u"[path]\npauseonstart=0x0A\n[PATH]\nPAUSEONSTART=1\n";
  const std::optional<UString> pause = FindProfileString(text, u"PATH", u"PAUSEONSTART");
  ASSERT_TRUE(pause);
  EXPECT_EQ(sys::ProfileInteger(*pause), 10); // the first section of the name counts
}

} // namespace
