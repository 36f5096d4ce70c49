/*
 * Runs FindFirst, FindNext and FindClose over real files in temporary folders and checks the
 * names, attributes, times and sizes that come back. Search drives one search to its end and
 * gathers the entries in a map by name, and Names reduces that map to its sorted keys, so the
 * expected lists do not depend on the order in which readdir gives the entries. Tests about return
 * codes, handles or nested searches call the three functions directly. A record may be used for
 * another search, since FindFirst drops the handle it held.
 */
#include "platform/find.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/posix/native_path.h"
#include "platform/testing/current_dir.h"
#include "platform/testing/temp_dir.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using testing::kBaseFileTime;
using testing::kSecond;
using testing::TempDir;

// Each step of a search writes over the same TSearchRec, so what is to be checked later is copied
// out of it.
struct Found {
  int attr;
  uint64_t time;
  int64_t size;
};

// Every entry of one search, by name; a name found twice fails the test.
std::map<UString, Found> Search(const UString& pattern, int attr) {
  std::map<UString, Found> found;
  TSearchRec rec;
  // Any result but 0 ends the loop, so a search that fails at once gives an empty map, just like
  // one that matches nothing.
  for (int r = FindFirst(pattern, attr, rec); r == 0; r = FindNext(rec)) {
    const bool fresh = found.emplace(rec.Name, Found{rec.Attr, rec.Time, rec.Size}).second;
    EXPECT_TRUE(fresh) << ToUtf8(rec.Name);
  }
  FindClose(rec);
  return found;
}

// The names come in map order, which compares UTF-16 units: "." before capitals before small
// letters, hence .c.dll, B.DLL, a.dll.
std::vector<UString> Names(const std::map<UString, Found>& found) {
  std::vector<UString> names;
  for (const auto& [name, f] : found)
    names.push_back(name);
  return names;
}

using V = std::vector<UString>;

TEST(Find, PlainSearchPassesOverFoldersAndHiddenEntries) {
  TempDir t;
  t.Write(u"a.dll", "a");
  t.Write(u"B.DLL", "bb");
  t.Write(u".c.dll", "c");
  t.Write(u"a.dllx", "x");
  t.Write(u"a.exe", "x");
  fs::create_directory(t.Fs(u"d.dll"));
  // B.DLL shows that case does not count, and a.dllx that the mask must reach the end of the name.
  // With attr 0 both faHidden and faDirectory land in ExcludeAttr, which drops .c.dll and d.dll.
  EXPECT_EQ(Names(Search(t / u"*.dll", 0)), (V{u"B.DLL", u"a.dll"}));
  // An attribute in the search mask adds such entries to the plain files; it does not limit the
  // search to them.
  EXPECT_EQ(Names(Search(t / u"*.DlL", faHidden)), (V{u".c.dll", u"B.DLL", u"a.dll"}));
  EXPECT_EQ(Names(Search(t / u"*.dll", faDirectory)), (V{u"B.DLL", u"a.dll", u"d.dll"}));
  EXPECT_EQ(Names(Search(t / u"?.exe", 0)), (V{u"a.exe"}));
}

TEST(Find, FolderSearchAsTheWalkMakesIt) {
  TempDir t;
  t.Write(u"f", "12345", kBaseFileTime + 7);
  t.Write(u".hidden", "x");
  t.Write(u"sub/g", "x");
  fs::create_directory(t.Fs(u".git"));
  // Hidden entries stay excluded, as faHidden is not asked for. The names "." and ".." begin with
  // a dot too, yet must not count as hidden, or they would be lost here.
  const auto found = Search(t / u"*", faDirectory);
  // Windows gives "." and ".." for "*"; the walk passes over them itself.
  EXPECT_EQ(Names(found), (V{u".", u"..", u"f", u"sub"}));
  EXPECT_EQ(found.at(u"sub").attr & faDirectory, faDirectory);
  EXPECT_EQ(found.at(u".").attr, faDirectory);
  EXPECT_EQ(found.at(u"f").attr, 0);
  EXPECT_EQ(found.at(u"f").time, kBaseFileTime + 7);
  EXPECT_EQ(found.at(u"f").size, 5);
  // Fill reports 0 for a folder, whatever size stat gives for it.
  EXPECT_EQ(found.at(u"sub").size, 0);

  const auto all = Search(t / u"*", faAnyFile);
  EXPECT_EQ(all.at(u".git").attr, faDirectory | faHidden);
  EXPECT_EQ(all.at(u".hidden").attr, faHidden);
}

TEST(Find, ReadOnlyWhenNoWriteBit) {
  TempDir t;
  t.Write(u"ro", "x");
  t.Write(u"rw", "x");
  fs::permissions(t.Fs(u"ro"), fs::perms::owner_read | fs::perms::group_read);
  const auto found = Search(t / u"*", 0);
  // A read-only file turns up even with attr 0, because faReadOnly is not in kSpecial and so can
  // never exclude an entry.
  EXPECT_EQ(found.at(u"ro").attr, faReadOnly);
  EXPECT_EQ(found.at(u"rw").attr, 0);
}

TEST(Find, LinksToFilesAreTheFilesAndOthersArePassedOver) {
  TempDir t;
  t.Write(u"target", "123", kBaseFileTime);
  t.Write(u"sub/inner", "x");
  fs::create_symlink(t.Fs(u"target"), t.Fs(u"to-file"));
  fs::create_directory_symlink(t.Fs(u"sub"), t.Fs(u"to-sub"));
  fs::create_directory_symlink(t.Fs(), t.Fs(u"sub/loop")); // a tree that links back
  fs::create_symlink(t.Fs(u"nowhere"), t.Fs(u"dangling"));
  ASSERT_EQ(mkfifo(ToNativePath(t / u"pipe").c_str(), 0644), 0);
  // Make the link itself look different from its target.
  timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  // The first time, the access time, is left alone; the second, the modification time, becomes
  // 1000 seconds after the start of 1970. Without AT_SYMLINK_NOFOLLOW the call would change the
  // target, and the time check below would fail.
  ASSERT_EQ(utimensat(AT_FDCWD, ToNativePath(t / u"to-file").c_str(), times, AT_SYMLINK_NOFOLLOW),
            0);

  const auto found = Search(t / u"*", faDirectory);
  // Missing here are to-sub, dangling and pipe: DescribeEntry calls them neither File nor Folder,
  // so Next goes on to the following entry.
  EXPECT_EQ(Names(found), (V{u".", u"..", u"sub", u"target", u"to-file"}));
  EXPECT_EQ(found.at(u"to-file").time, kBaseFileTime);
  EXPECT_EQ(found.at(u"to-file").size, 3);
  EXPECT_EQ(Names(Search(t / u"sub/*", faDirectory)), (V{u".", u"..", u"inner"}));
}

TEST(Find, LookupOfOnePathFindsWhateverStandsThere) {
  TempDir t;
  t.Write(u"file", "abc", kBaseFileTime + 3);
  t.Write(u".hidden", "x");
  t.Write(u"dir/inner", "x");
  fs::create_directory_symlink(t.Fs(u"dir"), t.Fs(u"to-dir"));
  fs::create_symlink(t.Fs(u"file"), t.Fs(u"to-file"));
  fs::create_symlink(t.Fs(u"nowhere"), t.Fs(u"dangling"));

  // No path here has a wildcard, so FindFirst takes the LookUp way, which does report to-dir and
  // dangling. "dir/" leaves nothing after its last slash and fails as an empty mask. "dir" and
  // ".hidden" with attr 0 do exist, but Fill turns them away.
  struct Row {
    const char16_t* path;
    int attr;   // the search's attribute mask
    int result; // -1: not found; else the entry's attributes
  } rows[] = {
      {u"file", faAnyFile, 0},
      {u"dir", faAnyFile, faDirectory},
      {u".hidden", faAnyFile, faHidden},
      {u"dir/inner", faAnyFile, 0},
      {u"to-dir", faAnyFile, faDirectory},
      {u"to-file", faAnyFile, 0},
      {u"dangling", faAnyFile, 0},
      {u"missing", faAnyFile, -1},
      {u"dir/", faAnyFile, -1},
      {u"dir", 0, -1},
      {u".hidden", 0, -1},
      {u"file", 0, 0},
  };
  for (const Row& r : rows) {
    TSearchRec rec;
    const int result = FindFirst(t / r.path, r.attr, rec);
    if (r.result < 0) {
      EXPECT_NE(result, 0) << ToUtf8(r.path);
    } else {
      // Stops the test here, since after a failed search the fields of rec mean nothing.
      ASSERT_EQ(result, 0) << ToUtf8(r.path);
      EXPECT_EQ(rec.Attr, r.result) << ToUtf8(r.path);
      EXPECT_EQ(rec.Name, ExtractFileName(t / r.path));
      // LookUp makes no handle, and FindNext without one answers ENOENT.
      EXPECT_NE(FindNext(rec), 0); // one entry only
    }
    FindClose(rec);
  }

  TSearchRec rec;
  ASSERT_EQ(FindFirst(t / u"to-file", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Time, kBaseFileTime + 3); // the file the copy would reach
  EXPECT_EQ(rec.Size, 3);
  FindClose(rec);
}

TEST(Find, RelativePatternsStartAtTheCurrentFolder) {
  TempDir t;
  t.Write(u"a.txt", "x");
  t.Write(u"sub/b.txt", "x");
  const testing::CurrentDirGuard cwd;
  ChDir(t.Path());
  // A pattern without a slash is searched in ".".
  EXPECT_EQ(Names(Search(u"*.txt", 0)), (V{u"a.txt"}));
  EXPECT_EQ(Names(Search(u"sub/*.txt", 0)), (V{u"b.txt"}));
  // The name found is only the part after the last slash, also when the pattern names a single
  // file.
  EXPECT_EQ(Names(Search(u"sub/b.txt", 0)), (V{u"b.txt"}));
  EXPECT_EQ(Names(Search(u"a.txt", 0)), (V{u"a.txt"}));
}

TEST(Find, FailuresHoldNoSearch) {
  TempDir t;
  t.Write(u"a.txt", "x");
  TSearchRec rec;
  // opendir fails here, before any handle is made.
  EXPECT_NE(FindFirst(t / u"missing/*", faAnyFile, rec), 0);
  EXPECT_EQ(rec.handle, nullptr);
  // This folder does open, so a handle exists until Next reaches the end without a match;
  // FindFirst must then drop it, which also closes the folder.
  EXPECT_NE(FindFirst(t / u"*.none", faAnyFile, rec), 0);
  EXPECT_EQ(rec.handle, nullptr);
  EXPECT_NE(FindFirst(u"", faAnyFile, rec), 0);
  // Here the folder part names a file, which opendir refuses.
  EXPECT_NE(FindFirst(t / u"a.txt/*", faAnyFile, rec), 0);
  EXPECT_NE(FindNext(rec), 0);
  // Closing only resets the handle, so it may be done on a record without one, and twice.
  FindClose(rec);
  FindClose(rec);

  // A search that ran to its end says so again and again.
  ASSERT_EQ(FindFirst(t / u"*.txt", 0, rec), 0);
  // The end of a search does not drop the handle, so the second call asks readdir again at the end
  // of the folder.
  EXPECT_NE(FindNext(rec), 0);
  EXPECT_NE(FindNext(rec), 0);
  FindClose(rec);
}

TEST(Find, SearchesStandAlone) {
  TempDir t;
  for (int i = 0; i < 5; ++i)
    t.Write(u"f" + IntToStr(i), "x");
  // Two searches over one folder at once, as the walk nests them.
  TSearchRec outer, inner;
  // Each record has a DIR of its own and so its own place in the folder. With one shared place,
  // the first inner loop would use up the entries and the outer count would stop short of 5.
  int count = 0;
  for (int r = FindFirst(t / u"*", 0, outer); r == 0; r = FindNext(outer)) {
    int innerCount = 0;
    for (int s = FindFirst(t / u"*", 0, inner); s == 0; s = FindNext(inner))
      ++innerCount;
    FindClose(inner);
    EXPECT_EQ(innerCount, 5);
    ++count;
  }
  FindClose(outer);
  EXPECT_EQ(count, 5);
}

} // namespace
} // namespace sys
