// File search over FindFirstFileW: the attributes decide what a search passes over.
#include "platform/find.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dir_walk.h"
#include "platform/testing/current_dir.h"
#include "platform/testing/temp_dir.h"
#include "platform/win32/letter_case.h"
#include "platform/win32/wide.h"

namespace sys {
namespace {

using testing::kBaseFileTime;
using testing::TempDir;

// Runs one search to its end and returns the names sorted, since the order of a listing is up to
// the file system. A nonzero result ends the loop, so a failed FindFirst and a search without
// matches both come back as an empty list.
std::vector<std::string> Found(const UString& pattern, int attr) {
  std::vector<std::string> names;
  TSearchRec rec;
  // FindFirst has already filled rec with the first match, so the body runs before the first
  // FindNext.
  for (int r = FindFirst(pattern, attr, rec); r == 0; r = FindNext(rec))
    names.push_back(ToUtf8(rec.Name));
  FindClose(rec);
  std::sort(names.begin(), names.end());
  return names;
}

// plain.dll, hidden.dll, system.dll, both.dll, ro.dll (read-only, archive), a folder dir.dll
// and a hidden folder hid.dll.
void Populate(TempDir& t) {
  // One byte of content and a fixed time, which the test of both.dll reads back as Size 1 and Time
  // kBaseFileTime.
  for (const char16_t* name : {u"plain.dll", u"hidden.dll", u"system.dll", u"both.dll"})
    t.Write(name, "x", kBaseFileTime);
  t.Write(u"ro.dll", "x", kBaseFileTime);
  std::filesystem::create_directory(t.Fs(u"dir.dll"));
  std::filesystem::create_directory(t.Fs(u"hid.dll"));
  // Attributes are set once everything is written; setting them leaves the last write time as it
  // was.
  SetFileAttributesW(W(t / u"hidden.dll"), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(W(t / u"system.dll"), FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW(W(t / u"both.dll"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW(W(t / u"ro.dll"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  // The call cannot make or unmake a folder; its effect here is the hidden bit.
  SetFileAttributesW(W(t / u"hid.dll"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
}

// Windows refuses to delete a read-only file, so ro.dll becomes a normal one before the folder is
// cleaned up.
void Unprotect(TempDir& t) {
  SetFileAttributesW(W(t / u"ro.dll"), FILE_ATTRIBUTE_NORMAL);
}

// FindFirst passes over an entry that has a hidden, system or folder bit which the mask lacks. One
// such bit is enough: with faHidden alone, both.dll still falls to its system bit.
TEST(Win32Find, AttributesPassEntriesOverUnlessTheMaskHasThem) {
  TempDir t;
  Populate(t);
  using V = std::vector<std::string>;
  const UString all = t / u"*.dll";
  // Read-only and archive are not among the bits that exclude, so ro.dll is found even with a mask
  // of 0.
  EXPECT_EQ(Found(all, 0), (V{"plain.dll", "ro.dll"}));
  EXPECT_EQ(Found(all, faHidden), (V{"hidden.dll", "plain.dll", "ro.dll"}));
  EXPECT_EQ(Found(all, faSysFile), (V{"plain.dll", "ro.dll", "system.dll"}));
  EXPECT_EQ(Found(all, faDirectory), (V{"dir.dll", "plain.dll", "ro.dll"}));
  EXPECT_EQ(Found(all, faAnyFile), (V{"both.dll", "dir.dll", "hid.dll", "hidden.dll", "plain.dll",
                                      "ro.dll", "system.dll"}));
  // One path, nothing passed over: what stands there is found with its attributes.
  TSearchRec rec;
  // The fields of rec are filled only on success, so the checks below would mean nothing after a
  // failure.
  ASSERT_EQ(FindFirst(t / u"both.dll", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Attr & (faHidden | faSysFile), faHidden | faSysFile);
  EXPECT_EQ(rec.Time, kBaseFileTime);
  EXPECT_EQ(rec.Size, 1);
  FindClose(rec);
  // The one match is passed over, which leaves no entries: the inner FindNext returns the stored
  // end code and FindFirst drops the handle.
  EXPECT_NE(FindFirst(t / u"both.dll", 0, rec), 0);
  // Here FindFirstFileW itself fails, as the folder does not exist, and its error is the result.
  EXPECT_NE(FindFirst(t / u"missing\\*.dll", 0, rec), 0);
  EXPECT_NE(FindFirst(u"", 0, rec), 0);
  FindClose(rec); // also with no search open
  Unprotect(t);
}

TEST(Win32Find, RelativePatternIsSearchedFromTheCurrentFolder) {
  TempDir t;
  t.Write(u"a.def", "x");
  const testing::CurrentDirGuard cwd;
  // The guard is declared after t and so destroyed before it, which matters because Windows does
  // not remove a folder that is a process's current one.
  SetCurrentDirectoryW(W(t.Path()));
  EXPECT_EQ(Found(u"*.def", 0), std::vector<std::string>{"a.def"});
}

// The walk takes a mask as FindFirst does, while Find takes one exact name and no mask.
TEST(Win32FolderSearch, WalkAndLookUpByTheSameRules) {
  TempDir t;
  Populate(t);
  TFolderSearch folder(t.Path());
  ASSERT_TRUE(folder.Opened());
  std::vector<std::string> names;
  TFolderEntry e;
  while (folder.FindNext(faDirectory, e))
    names.push_back(ToUtf8(e.Name));
  std::sort(names.begin(), names.end());
  // The entries "." and ".." are folders and pass with faDirectory; hid.dll is one too, but its
  // hidden bit is not in the mask.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "dir.dll", "plain.dll", "ro.dll"}));
  EXPECT_FALSE(folder.FindNext(faDirectory, e));

  // The folder may be given with a trailing backslash as well as without.
  TFolderSearch lookups(t.Path() + u"\\");
  ASSERT_TRUE(lookups.Find(u"both.dll", e));
  EXPECT_EQ(e.Attr & (faHidden | faSysFile), faHidden | faSysFile);
  EXPECT_EQ(e.Time, kBaseFileTime);
  ASSERT_TRUE(lookups.Find(u"hid.dll", e));
  EXPECT_TRUE(e.Attr & faDirectory);
  EXPECT_FALSE(lookups.Find(u"missing", e));
  // Find does not expand wildcards: several names here would match this pattern, yet it finds
  // none.
  EXPECT_FALSE(lookups.Find(u"*.dll", e));

  // A missing folder does not throw; the object reports itself as not opened, and both kinds of
  // search return false.
  TFolderSearch missing(t / u"missing");
  EXPECT_FALSE(missing.Opened());
  EXPECT_FALSE(missing.FindNext(faAnyFile, e));
  EXPECT_FALSE(missing.Find(u"plain.dll", e));
  Unprotect(t);
}

// Ordinal order puts capitals before small letters, so README.txt stays before Readme.TXT and
// readme.txt, and U+00C4 before U+00E4. Those kept hold their relative order: in the first case
// they stood at indexes 3, 5, 6 and 7.
TEST(Win32LetterCase, OfNamesAlikeButForLetterCaseTheFirstInOrdinalOrderStays) {
  using V = std::vector<std::wstring>;
  const struct {
    V names, kept;
  } cases[] = {
      {{L"readme.txt", L"b", L"Readme.TXT", L"README.txt", L"\u00E4.txt", L"\u00C4.TXT", L"x",
        L"B"},
       {L"README.txt", L"\u00C4.TXT", L"x", L"B"}},
      // Where nothing is passed over, nothing moves.
      {{L".", L"..", L"Sub", L"a.txt"}, {L".", L"..", L"Sub", L"a.txt"}},
      {{L"Sub", L"sub", L"a"}, {L"Sub", L"a"}},
  };
  for (const auto& c : cases) {
    // A copy, because KeepFirstOfEachCase edits the vector in place.
    V names = c.names;
    KeepFirstOfEachCase(names,
                        [](const std::wstring& name) -> const std::wstring& { return name; });
    EXPECT_EQ(names, c.kept);
  }
}

} // namespace
} // namespace sys
