#include "platform/dir_walk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/testing/folder_walk.h"
#include "platform/testing/hidden.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sys::testing::kBaseFileTime;
using sys::testing::kSecond;
using sys::testing::TempDir;
using sys::testing::Walk;

// A folder holding one entry of each kind.
struct Kinds {
  TempDir dir;
  // With `files` more files n0, n1, ..., each a second later than the one before.
  explicit Kinds(int files = 0) {
    for (int i = 0; i < files; ++i)
      dir.Write(u"n" + sys::IntToStr(i), "", kBaseFileTime + i * kSecond);
    dir.Write(u"f", "file", kBaseFileTime);
    dir.Write(u".h", "hidden", kBaseFileTime);
    dir.Write(u"d/inside", "x", kBaseFileTime);
    dir.Write(u".hd/inside", "x", kBaseFileTime);
    dir.Write(u"ro", "x", kBaseFileTime);
    fs::permissions(dir.Fs(u"ro"), fs::perms::owner_read);
    dir.Write(u"../target-" + Leaf(), "target", kBaseFileTime + 5 * kSecond);
    fs::create_symlink(dir.Fs(u"../target-" + Leaf()), dir.Fs(u"lf"));
    fs::create_directory_symlink(dir.Fs(u"d"), dir.Fs(u"ld"));
    fs::create_directory_symlink("..", dir.Fs(u"loop"));
    fs::create_symlink(dir.Fs(u"nowhere"), dir.Fs(u"dl"));
    mkfifo(dir.Fs(u"p").c_str(), 0644);
  }
  ~Kinds() { fs::remove(dir.Fs(u"../target-" + Leaf())); }
  std::u16string Leaf() const { return fs::path(dir.Path()).filename().u16string(); }

  // Every entry the search gives with `attr`: name -> attributes.
  std::map<sys::UString, int> List(int attr) {
    sys::TFolderSearch search(dir.Path());
    std::map<sys::UString, int> out;
    sys::TFolderEntry e;
    while (search.FindNext(attr, e))
      EXPECT_TRUE(out.emplace(e.Name, e.Attr).second) << sys::ToUtf8(e.Name);
    return out;
  }
};

std::set<sys::UString> Names(const std::map<sys::UString, int>& m) {
  std::set<sys::UString> out;
  for (const auto& [name, attr] : m)
    out.insert(name);
  return out;
}

TEST(FolderSearch, PassesOverAsFindFirstDoesAndNeverReportsLinksToFolders) {
  Kinds k;
  using S = std::set<sys::UString>;
  const struct {
    int attr;
    S names;
  } cases[] = {
      {0, S{u"f", u"ro", u"lf"}},
      {sys::faDirectory, S{u".", u"..", u"d", u"f", u"ro", u"lf"}},
      {sys::faHidden, S{u".h", u"f", u"ro", u"lf"}},
      {sys::faAnyFile, S{u".", u"..", u"d", u".hd", u".h", u"f", u"ro", u"lf"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Names(k.List(c.attr)), c.names) << c.attr;

  const auto all = k.List(sys::faAnyFile);
  EXPECT_EQ(all.at(u"d"), sys::faDirectory);
  EXPECT_EQ(all.at(u".hd"), sys::faDirectory | sys::faHidden);
  EXPECT_EQ(all.at(u".h"), sys::faHidden);
  EXPECT_EQ(all.at(u"f"), 0);
  EXPECT_EQ(all.at(u"ro"), sys::faReadOnly);
}

// A folder of many files has its entries looked up on several threads: it is listed as a small
// one, each entry with its own attributes and time, in the system's order.
TEST(FolderSearch, LargeFolderIsListedAsASmallOne) {
  constexpr int kFiles = 9000;
  Kinds small, large(kFiles);
  std::vector<std::string> order; // the system's, for the entries that the search gives
  DIR* d = opendir(large.dir.Fs().c_str());
  ASSERT_NE(d, nullptr);
  while (const dirent* e = readdir(d))
    order.emplace_back(e->d_name);
  closedir(d);
  for (const int attr : {0, sys::faDirectory, sys::faHidden, sys::faAnyFile}) {
    SCOPED_TRACE(attr);
    auto expected = small.List(attr);
    for (int i = 0; i < kFiles; ++i)
      expected.emplace(u"n" + sys::IntToStr(i), 0);
    sys::TFolderSearch search(large.dir.Path());
    std::map<sys::UString, int> found;
    std::vector<std::string> sequence;
    sys::TFolderEntry e;
    while (search.FindNext(attr, e)) {
      found.emplace(e.Name, e.Attr);
      sequence.push_back(sys::ToUtf8(e.Name));
      if (e.Name[0] == u'n' && e.Name.size() > 1) {
        ASSERT_EQ(e.Time, kBaseFileTime + sys::StrToIntDef(e.Name.substr(1), -1) * kSecond);
      }
    }
    EXPECT_EQ(found, expected);
    std::vector<std::string> inOrder;
    for (const std::string& name : order)
      if (found.count(sys::FromUtf8(name)) != 0)
        inOrder.push_back(name);
    EXPECT_EQ(sequence, inOrder);
  }
}

TEST(FolderSearch, FileTimesAreThoseOfTheFileALinkNames) {
  Kinds k;
  sys::TFolderSearch search(k.dir.Path());
  std::map<sys::UString, uint64_t> times;
  sys::TFolderEntry e;
  while (search.FindNext(0, e))
    times[e.Name] = e.Time;
  EXPECT_EQ(times.at(u"f"), kBaseFileTime);
  EXPECT_EQ(times.at(u"lf"), kBaseFileTime + 5 * kSecond);
  EXPECT_FALSE(search.FindNext(0, e)); // stays at its end
  ASSERT_TRUE(search.Find(u"f", e));   // a lookup still works once the listing is done
  EXPECT_EQ(e.Time, kBaseFileTime);
}

TEST(FolderSearch, WalkDeeperThanTheOpenFileLimitFindsEveryFile) {
  // A file and a folder on each level, the folder's search open while the walk is below it.
  constexpr int kDepth = 150;
  constexpr rlim_t kLimit = 64;
  TempDir dir;
  std::set<sys::UString> expected;
  sys::UString sub = u"/";
  for (int level = 0; level < kDepth; ++level) {
    const sys::UString file = sub + u"f" + sys::UString(1, char16_t(u'0' + level % 10));
    dir.Write(std::u16string_view(file).substr(1), "x", kBaseFileTime);
    expected.insert(file);
    sub += u"d/";
  }
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = kLimit;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      _exit(255);
    std::vector<sys::UString> walked, walkedAhead;
    Walk(dir.Path(), u"/", walked);
    {
      sys::TFolderReadAhead readAhead;
      Walk(dir.Path(), u"/", walkedAhead, &readAhead);
    }
    if (walkedAhead != walked)
      _exit(254);
    const std::set<sys::UString> found(walked.begin(), walked.end());
    // The parent learns how many of the files the walk found.
    size_t count = 0;
    for (const sys::UString& file : expected)
      count += found.count(file);
    _exit(found == expected ? 0 : 1 + static_cast<int>(count));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "found " << WEXITSTATUS(status) - 1 << " of " << kDepth
                                    << " files with " << kLimit << " files open at most";
}

// With a read-ahead the folders below the walk's first are opened from it, not by their paths:
// a share's client then looks up no folder on the way to them again, and the walk reads one
// tree even where the path to it changes meanwhile.
TEST(FolderSearch, WalkWithReadAheadReadsBelowItsFirstFolderWhereverThatMoves) {
  TempDir dir;
  dir.Write(u"old/tree/a/f1", "x", kBaseFileTime);
  dir.Write(u"old/tree/a/b/f2", "x", kBaseFileTime);
  dir.Write(u"old/tree/f3", "x", kBaseFileTime);
  const sys::UString root = dir / u"old/tree";
  sys::TFolderReadAhead readAhead;
  sys::TFolderSearch first(root + u"/", &readAhead);
  fs::rename(dir.Fs(u"old"), dir.Fs(u"new"));
  std::vector<sys::UString> found;
  sys::TFolderEntry e;
  while (first.FindNext(sys::faDirectory, e)) {
    if (e.Name == u"." || e.Name == u"..")
      continue;
    if (e.Attr & sys::faDirectory)
      Walk(root, u"/" + e.Name + u"/", found, &readAhead);
    else
      found.push_back(u"/" + e.Name);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<sys::UString>{u"/a/b/f2", u"/a/f1", u"/f3"}));
}

TEST(FolderSearch, FindLooksUpWhateverStandsUnderTheName) {
  Kinds k;
  sys::TFolderSearch folder(k.dir.Path());
  ASSERT_TRUE(folder.Opened());
  sys::TFolderEntry e;
  ASSERT_TRUE(folder.Find(u"f", e));
  EXPECT_EQ(e.Time, kBaseFileTime);
  EXPECT_EQ(e.Attr, 0);
  ASSERT_TRUE(folder.Find(u".h", e));
  EXPECT_EQ(e.Attr, sys::faHidden);
  ASSERT_TRUE(folder.Find(u"d", e));
  EXPECT_EQ(e.Attr & sys::faDirectory, sys::faDirectory);
  ASSERT_TRUE(folder.Find(u"ld", e));
  EXPECT_EQ(e.Attr & sys::faDirectory, sys::faDirectory);
  ASSERT_TRUE(folder.Find(u"lf", e));
  EXPECT_EQ(e.Time, kBaseFileTime + 5 * kSecond);
  EXPECT_TRUE(folder.Find(u"dl", e)); // the link itself stands there
  EXPECT_TRUE(folder.Find(u"p", e));
  EXPECT_FALSE(folder.Find(u"missing", e));
  EXPECT_FALSE(folder.Find(u"", e));
  EXPECT_FALSE(folder.Find(u"d/inside", e)); // one name, no path
}

TEST(FolderSearch, FolderWithoutReadPermissionCanStillLookUpNames) {
  if (geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  dir.Write(u"x/f", "x", kBaseFileTime);
  fs::permissions(dir.Fs(u"x"), fs::perms::owner_exec);
  sys::TFolderSearch search(dir / u"x");
  sys::TFolderEntry e;
  EXPECT_FALSE(search.FindNext(sys::faAnyFile, e));
  EXPECT_TRUE(search.Find(u"f", e));
}

TEST(FolderSearch, NameThatIsNotUtf8ComesBackToTheSameFile) {
  TempDir dir;
  const std::string bytes = "a\xE9\xFF\x80.txt";
  fs::path p = dir.Fs() / bytes;
  { std::ofstream(p) << "x"; }
  sys::TFolderSearch search(dir.Path());
  sys::TFolderEntry e;
  ASSERT_TRUE(search.FindNext(0, e));
  EXPECT_EQ(e.Name.size(), 8u);
  EXPECT_EQ(e.Name[1], 0xDCE9);
  sys::TFolderEntry again;
  EXPECT_TRUE(sys::TFolderSearch(dir.Path()).Find(e.Name, again));
  EXPECT_EQ(again.Time, e.Time);
}

} // namespace

// A dot at the start of a name hides it already.
void sys::testing::Hide(const UString&) {}
