#include <gtest/gtest.h>

#include "platform/testing/recording_window_system.h"
#include "ui/vers_form.h"

namespace {

struct Case {
  std::u16string_view text;
  int32_t expected;
};

TEST(StrToShowCmd, MapsTheSevenNamesAndNothingElse) {
  sys::testing::TestApplication t;
  TVersFm* form = t.app->CreateForm<TVersFm>();
  const Case cases[] = {
      // The seven names.
      {u"SW_HIDE", 0},
      {u"SW_MINIMIZE", 6},
      {u"SW_RESTORE", 9},
      {u"SW_SHOW", 5},
      {u"SW_SHOWMAXIMIZED", 3},
      {u"SW_SHOWNA", 8},
      {u"SW_SHOWNORMAL", 1},
      // Absent or empty.
      {u"", 1},
      {u" \t ", 1},
      // Any letter case, blanks, tabs and other control characters around it.
      {u"sw_showmaximized", 3},
      {u"Sw_ShowMaximized", 3},
      {u"  SW_SHOWMAXIMIZED\t", 3},
      {u"\t\r\n\x01sw_SHOWmaximized \x1f", 3},
      {u"\x1fsw_hide", 0},
      // A blank inside is no blank around it.
      {u"SW_ SHOW", 1},
      // Names the help text lists but the table lacks, and numbers written as digits.
      {u"SW_SHOWDEFAULT", 1},
      {u"SW_SHOWMINNOACTIVE", 1},
      {u"SW_SHOWNOACTIVE", 1},
      {u"SW_SHOWNOACTIVATE", 1},
      {u"3", 1},
      {u"0", 1},
      // A character added, left out or changed: never a prefix match.
      {u"SW_SHOWS", 1},
      {u"SW_SHOWNAX", 1},
      {u"SW_HID", 1},
      {u"W_HIDE", 1},
      {u"SW_MINIMISE", 1},
      {u"SW_SHOWNORMA", 1},
      {u"SW_SHOWMAXIMIZEDD", 1},
      {u"SW-SHOW", 1},
      // Only ASCII letters are folded: a dotless i (U+0131) or a full-width letter stays.
      {u"sw_h\u0131de", 1},
      {u"SW_\uFF28IDE", 1},
      // A character above 32 at the ends is not trimmed: no-break space, DEL.
      {u"\u00A0SW_SHOW", 1},
      {u"SW_SHOW\x7f", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(form->StrToShowCmd(sys::UString(c.text)), c.expected) << sys::ToUtf8(c.text);
}

} // namespace
