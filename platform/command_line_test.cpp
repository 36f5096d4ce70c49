#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<sys::UString>;

TEST(SplitCommandLine, Rule) {
  struct Case {
    std::u16string_view line;
    Args args;
  };
  const Case cases[] = {
      {u"prog", {u"prog"}},
      {u"", {u""}},
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  prog\t\ta\r\n\x01 b  ", {u"prog", u"a", u"b"}},
      // Quotes group and are dropped; a stretch joins what stands around it.
      {u"\"C:\\Program Files\\k.exe\" \"my file.ini\"",
       {u"C:\\Program Files\\k.exe", u"my file.ini"}},
      {u"prog a\"b c\"d e", {u"prog", u"ab cd", u"e"}},
      {u"prog \"a\"\"b\"", {u"prog", u"ab"}},
      {u"prog \"x\"", {u"prog", u"x"}},
      // "" between arguments is skipped, also repeatedly.
      {u"prog \"\" a", {u"prog", u"a"}},
      {u"prog \"\"\"\" a", {u"prog", u"a"}},
      {u"prog \"\"a", {u"prog", u"a"}},
      {u"\"\"prog a", {u"prog", u"a"}},
      // A quoted stretch without its end runs to the end of the line.
      {u"prog \"open end", {u"prog", u"open end"}},
      // A lone quote at the end is an empty argument: nothing after it counts.
      {u"prog a \"", {u"prog", u"a"}},
      {u"prog \"\"\"", {u"prog"}},
      {u"prog \" \" b", {u"prog", u" ", u"b"}},
      // A NUL ends the line; characters above 127 belong to arguments.
      {std::u16string_view(u"prog a\0b", 8), {u"prog", u"a"}},
      {u"prog файл\u00A01", {u"prog", u"файл\u00A01"}},
      {u"prog /? x", {u"prog", u"/?", u"x"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys::SplitCommandLine(c.line), c.args) << sys::ToUtf8(c.line);
}

TEST(ParamStr, CountStopsAtTheFirstEmptyArgument) {
  sys::SetProgramArguments(u"/opt/k/KestrovaVers", {u"a.ini", u"b", u"", u"c"});
  EXPECT_EQ(sys::ParamCount(), 2);
  EXPECT_EQ(sys::ParamStr(0), u"/opt/k/KestrovaVers");
  EXPECT_EQ(sys::ParamStr(1), u"a.ini");
  EXPECT_EQ(sys::ParamStr(2), u"b");
  EXPECT_EQ(sys::ParamStr(3), u"");
  EXPECT_EQ(sys::ParamStr(4), u"");
  EXPECT_EQ(sys::ParamStr(-1), u"");

  sys::SetProgramArguments(u"k", {});
  EXPECT_EQ(sys::ParamCount(), 0);
  EXPECT_EQ(sys::ParamStr(1), u"");
}

} // namespace
