#include "platform/long_path.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

// 26 folders of 9 letters: 260 characters, deep enough for the long form after any root.
const UString kDeep = [] {
  UString deep;
  for (int i = 0; i < 26; ++i)
    deep += u"abcdefghi\\";
  return deep;
}();

TEST(LongPath, FullyQualifiedPathsTakeTheLongFormOthersStay) {
  struct Case {
    UString path;
    UString expected; // empty: the path stays as it is
  };
  const UString d = kDeep;
  const Case cases[] = {
      {u"C:\\" + d + u"file.txt", u"\\\\?\\C:\\" + d + u"file.txt"},
      {u"\\\\server\\share\\" + d + u"f", u"\\\\?\\UNC\\server\\share\\" + d + u"f"},
      {u"c:/" + d + u"sub/f", u"\\\\?\\c:\\" + d + u"sub\\f"},
      {u"//server/share/" + d + u"f", u"\\\\?\\UNC\\server\\share\\" + d + u"f"},
      {u"C:\\\\" + d + u"\\\\\\f", u"\\\\?\\C:\\" + d + u"f"},
      {u"C:\\" + d + u"sub\\", u"\\\\?\\C:\\" + d + u"sub\\"}, // a folder's delimiter stays
      {u"C:\\" + d + u"*", u"\\\\?\\C:\\" + d + u"*"},         // a search pattern
      {u"C:\\" + d + u".\\sub\\.\\f", u"\\\\?\\C:\\" + d + u"sub\\f"},
      {u"C:\\x\\" + d + u"..\\..\\f", u"\\\\?\\C:\\x\\" + d.substr(0, 240) + u"f"},
      {u"C:\\x\\" + d + u"sub\\..", u"\\\\?\\C:\\x\\" + d.substr(0, 259)},
      {u"C:\\" + d +
           u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\"
           u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\f",
       u"\\\\?\\C:\\f"}, // never above the drive
      {u"\\\\server\\share\\" + d +
           u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\"
           u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\f",
       u"\\\\?\\UNC\\server\\share\\f"}, // nor above the share
      {u"C:\\" + d + u"console.txt", u"\\\\?\\C:\\" + d + u"console.txt"},
      // Stay: already long, device paths, relative ones.
      {u"\\\\?\\C:\\" + d + u"f", u""},
      {u"\\\\?\\UNC\\server\\share\\" + d + u"f", u""},
      {u"\\\\.\\C:\\" + d + u"f", u""},
      {u"//./C:/" + d + u"f", u""},
      {d + u"f", u""},
      {u"..\\" + d + u"f", u""},
      {u"C:" + d + u"f", u""},
      {u"\\" + d + u"f", u""},
      {u"\\\\\\server\\share\\" + d + u"f", u""},
      {u"\\\\" + UString(300, u's'), u""}, // no share
      // Stay: the long form would not strip the dot or blank, nor reach the device.
      {u"C:\\" + d + u"name.", u""},
      {u"C:\\" + d + u"name \\f", u""},
      {u"C:\\dot.\\" + d + u"f", u""},
      {u"\\\\server\\share.\\" + d + u"f", u""},
      {u"C:\\" + d + u"nul", u""},
      {u"C:\\" + d + u"Com1.txt", u""},
      {u"C:\\" + d + u"LPT\u00B9", u""},
      {u"C:\\" + d + u"aux .log\\f", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToUtf8(LongPathForm(c.path)), ToUtf8(c.expected)) << ToUtf8(c.path);
}

TEST(LongPath, TheLimitIsWhereCreateDirectoryStops) {
  const UString below = u"C:\\" + UString(kLongPathFrom - 4, u'x');
  ASSERT_EQ(below.size(), 247u);
  EXPECT_EQ(LongPathForm(below), u"");
  EXPECT_EQ(LongPathForm(below + u"y"), u"\\\\?\\" + below + u"y");
  EXPECT_EQ(LongPathForm(u"\\\\s\\sh\\" + UString(kLongPathFrom - 7, u'x')),
            u"\\\\?\\UNC\\s\\sh\\" + UString(kLongPathFrom - 7, u'x'));
}

} // namespace
} // namespace sys
