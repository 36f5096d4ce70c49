/*
 * Turns a show-window name into its number by comparing the upper-cased, trimmed text whole with a
 * table: " sw_hide " gives 0. Anything else, digits included, gives 1, the number of
 * SW_SHOWNORMAL.
 */
#include <array>
#include <string_view>

#include "ui/vers_form.h"

namespace {

struct ShowCmdName {
  std::u16string_view name;
  int32_t number;
};

// The window system's show-window codes of the same names.
constexpr std::array<ShowCmdName, 7> kShowCmds = {{
    {u"SW_HIDE", 0},
    {u"SW_MINIMIZE", 6},
    {u"SW_RESTORE", 9},
    {u"SW_SHOW", 5},
    {u"SW_SHOWMAXIMIZED", 3},
    {u"SW_SHOWNA", 8},
    {u"SW_SHOWNORMAL", 1},
}};

} // namespace

int32_t TVersFm::StrToShowCmd(const sys::UString& Value) {
  const sys::UString name = sys::Trim(sys::UpperCase(Value));
  for (const ShowCmdName& entry : kShowCmds)
    if (name == entry.name)
      return entry.number;
  return 1;
}
