/*
 * Runs a table of paths through the parser and back into a URL, so that splitting and clean-up are
 * checked in one comparison; rows without a URL must be refused. The second test joins relative
 * paths to one parsed folder and compares its local and display texts as well.
 */
#include "platform/smb_path.h"

#include <gtest/gtest.h>

namespace {

TEST(SmbPath, ParsesEveryWayOfWritingAShare) {
  struct Case {
    const char16_t* path;
    const char16_t* url; // nullptr: no SMB path
    bool explicitUrl;
  };
  const Case cases[] = {
      {u"//server/share/a/b.dll", u"smb://server/share/a/b.dll", false},
      {u"\\\\server\\share\\a\\b.dll", u"smb://server/share/a/b.dll", false},
      {u"\\\\server\\share/dir\\x", u"smb://server/share/dir/x", false},
      {u"/\\server/share//a/./b/", u"smb://server/share/a/b", false},
      {u"//server/share", u"smb://server/share/", false},
      {u"//server/share/", u"smb://server/share/", false},
      {u"//server/share/a/../../b", u"smb://server/share/b", false},
      {u"smb://server/share/Папка/файл.txt", u"smb://server/share/Папка/файл.txt", true},
      {u"SMB://server/share/x", u"smb://server/share/x", true},
      {u"//server", nullptr, false},
      {u"//server/", nullptr, false},
      {u"///share/x", nullptr, false},
      {u"/server/share/x", nullptr, false},
      {u"server/share/x", nullptr, false},
      {u"\\server\\share", nullptr, false},
      {u"smb://server", nullptr, false},
      {u"//server/../x", nullptr, false},
  };
  for (const Case& c : cases) {
    const std::optional<sys::SmbPath> parsed = sys::ParseSmbPath(c.path);
    const std::string what = sys::ToUtf8(c.path);
    if (!c.url) {
      EXPECT_FALSE(parsed) << what;
      continue;
    }
    // Ends the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(parsed) << what;
    EXPECT_EQ(sys::ToUtf8(sys::SmbUrl(*parsed)), sys::ToUtf8(c.url)) << what;
    EXPECT_EQ(parsed->url, c.explicitUrl) << what;
  }
}

TEST(SmbPath, LocalRootAndRelativePaths) {
  const sys::SmbPath folder = *sys::ParseSmbPath(u"\\\\fs\\install\\vers");
  EXPECT_EQ(sys::SmbLocalRoot(folder), u"//fs/install");
  EXPECT_EQ(sys::SmbDisplayPath(folder), u"//fs/install/vers");
  EXPECT_EQ(sys::SmbUrl(sys::SmbJoin(folder, u"*[PC1]*.cfg")),
            u"smb://fs/install/vers/*[PC1]*.cfg");
  EXPECT_EQ(sys::SmbUrl(sys::SmbJoin(folder, u"sub\\a.dll")), u"smb://fs/install/vers/sub/a.dll");
  // The first ".." takes "vers" away, the other two find nothing left to take, and "x" then goes
  // directly below the share.
  EXPECT_EQ(sys::SmbUrl(sys::SmbJoin(folder, u"../../../x")), u"smb://fs/install/x");
}

} // namespace
