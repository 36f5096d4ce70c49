/*
 * Checks from a table that a name loses its last four characters only when they start with a dot.
 */
#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

TEST(ExecutableBaseName, CutsOnlyAThreeCharacterExtension) {
  // In "a.sh" the fourth character from the end is "a", so nothing is cut.
  const struct {
    std::u16string_view name, base;
  } cases[] = {
      {u"KestrovaVers.exe", u"KestrovaVers"},
      {u"KestrovaVers.EXE", u"KestrovaVers"},
      {u"KestrovaVers", u"KestrovaVers"}, // the usual program name here
      {u"upd", u"upd"},
      {u"a.sh", u"a.sh"},
      {u"data.json", u"data.json"},
      {u".exe", u""},
      {u"x.y.bin", u"x.y"},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sys::ExecutableBaseName(sys::UString(c.name)), c.base) << sys::ToUtf8(c.name);
}

} // namespace
