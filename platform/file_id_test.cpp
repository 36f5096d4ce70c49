/*
 * Checks that a file's identity depends on what the path reaches, not on how it is spelled, and
 * that missing and empty paths have none.
 */
#include "platform/file_id.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace {

using sys::testing::TempDir;

TEST(FileIdOf, EverySpellingOfOnePathIsOneFile) {
  TempDir dir;
  dir.Write(u"v/sub/a", "a");
  dir.Write(u"v/sub/b", "b");
  const sys::UString d(1, sys::PathDelim);
  const std::optional<sys::FileId> a = sys::FileIdOf(dir / u"v/sub/a");
  // Must stop here on failure: two empty results compare equal, so the loop below would pass
  // without finding a file.
  ASSERT_TRUE(a);
  for (const sys::UString& other :
       {dir / u"v" + d + d + u"sub" + d + u"a", dir / u"v" + d + u"." + d + u"sub" + d + u"a",
        dir / u"v" + d + u"sub" + d + u".." + d + u"sub" + d + u"a"})
    EXPECT_EQ(sys::FileIdOf(other), a) << sys::ToUtf8(other);
  EXPECT_NE(sys::FileIdOf(dir / u"v/sub/b"), a);
  EXPECT_NE(sys::FileIdOf(dir / u"v/sub"), a);
  EXPECT_EQ(sys::FileIdOf(dir / u"v/sub" + d), sys::FileIdOf(dir / u"v/sub"));
  EXPECT_FALSE(sys::FileIdOf(dir / u"v/none"));
  EXPECT_FALSE(sys::FileIdOf(u""));
}

} // namespace
