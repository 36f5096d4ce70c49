// The folder search's contract on every system; what only one system does is tested in its own
// folder.
#include "platform/dir_walk.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dir_walk_seam.h"
#include "platform/testing/folder_walk.h"
#include "platform/testing/hidden.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sys::testing::Hide;
using sys::testing::kBaseFileTime;
using sys::testing::TempDir;
using sys::testing::Walk;

// The read-ahead finds what the walk finds, in its order, and reads each folder of the walk
// once and no other: none above the walk's root, no hidden folder, none behind a link.
TEST(FolderSearch, ReadAheadGivesTheWalksEntriesInItsOrderAndReadsOnlyItsFolders) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) // more folders than are read ahead at once
    for (const char16_t* f : {u"/a", u"/b/c"})
      dir.Write(u"tree/w" + sys::IntToStr(i) + f, "x", kBaseFileTime);
  std::u16string deep = u"tree/d";
  for (int level = 0; level < 100; ++level, deep += u"/d")
    dir.Write(deep + u"/f", "x", kBaseFileTime);
  dir.Write(u"tree/.hidden/f", "x", kBaseFileTime);
  Hide(dir / u"tree/.hidden");
  dir.Write(u"outside/f", "x", kBaseFileTime);
  // Where the system's library can make them (not on Windows).
  std::error_code noLinks;
  fs::create_directory_symlink(dir.Fs(u"outside"), dir.Fs(u"tree/link"), noLinks);
  fs::create_directory_symlink("..", dir.Fs(u"tree/loop"), noLinks);

  std::vector<sys::UString> order;
  size_t read = sys::dir_walk_seam::foldersRead;
  Walk(dir / u"tree", u"/", order);
  const size_t folders = 1 + 300 * 2 + 100;
  ASSERT_EQ(sys::dir_walk_seam::foldersRead - read, folders);
  ASSERT_EQ(order.size(), 300 * 2 + 100u) << "every file";
  for (int round = 0; round < 3; ++round) {
    std::vector<sys::UString> orderAhead;
    read = sys::dir_walk_seam::foldersRead;
    {
      sys::TFolderReadAhead readAhead;
      Walk(dir / u"tree", u"/", orderAhead, &readAhead);
    }
    EXPECT_EQ(orderAhead, order);
    EXPECT_EQ(sys::dir_walk_seam::foldersRead - read, folders);
  }
}

TEST(FolderSearch, FolderThatCannotBeOpenedFindsNothing) {
  TempDir dir;
  dir.Write(u"file", "x", kBaseFileTime);
  for (const sys::UString& path : {dir / u"missing", dir / u"file", sys::UString()}) {
    sys::TFolderSearch search(path);
    sys::TFolderEntry e;
    EXPECT_FALSE(search.Opened()) << sys::ToUtf8(path);
    EXPECT_FALSE(search.FindNext(sys::faAnyFile, e));
    EXPECT_FALSE(search.Find(u"file", e));
  }
}

} // namespace
