/*
 * Runs the path, file and copy functions against real files and compares the results with fixed
 * values or with what the Windows API itself answers. Each test that touches files works in a
 * temporary folder of its own, so none depends on what another left there. The copy tests look at
 * content, time and attributes, and two of them count the folder's entries to catch a leftover
 * temporary. Refused copies must leave the old destination as it was.
 */
#include "platform/copy_file.h"
#include "platform/files.h"

#include <windows.h>

#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/sys_error.h"
#include "platform/testing/current_dir.h"
#include "platform/testing/temp_dir.h"
#include "platform/win32/wide.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using testing::CurrentDirGuard;
using testing::kBaseFileTime;
using testing::kSecond;
using testing::TempDir;

// A failed lookup gives INVALID_FILE_ATTRIBUTES, which has every bit set, so a bit test alone
// would pass for a missing file. The tests that use this also read the file's content.
DWORD Attributes(const UString& path) {
  return GetFileAttributesW(W(path));
}

// The rules themselves are tested in paths_test.cpp.
TEST(Win32Paths, NativeStyleIsWindows) {
  EXPECT_EQ(kNativePathStyle, PathStyle::windows);
  EXPECT_EQ(PathDelim, u'\\');
  EXPECT_EQ(ExtractFileName(u"C:a.ini"), u"a.ini");
  // No dot is needed: the last three characters, "ers", give way to "ini".
  EXPECT_EQ(SettingsFileName(u"C:\\K\\KestrovaVers"), u"C:\\K\\KestrovaVini");
}

TEST(Win32Files, ExistenceTellsFilesFromFolders) {
  TempDir t;
  t.Write(u"file", "x");
  fs::create_directory(t.Fs(u"dir"));
  EXPECT_TRUE(FileExists(t / u"file"));
  EXPECT_FALSE(FileExists(t / u"dir"));
  EXPECT_FALSE(FileExists(t / u"missing"));
  EXPECT_TRUE(DirectoryExists(t / u"dir"));
  EXPECT_FALSE(DirectoryExists(t / u"file"));
  EXPECT_TRUE(DirectoryExists(t / u"dir\\"));
}

TEST(Win32Files, ChDirRaisesTheSystemsMessage) {
  TempDir t;
  // Declared after t and so destroyed before it: Windows does not remove a folder that is a
  // process's current one.
  CurrentDirGuard guard;
  ChDir(t.Path());
  EXPECT_EQ(GetCurrentDir(), t.Path());
  try {
    ChDir(t / u"missing");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.ErrorCode() == ERROR_FILE_NOT_FOUND || e.ErrorCode() == ERROR_PATH_NOT_FOUND)
        << e.ErrorCode();
    EXPECT_EQ(e.Message(), SysErrorMessage(static_cast<DWORD>(e.ErrorCode())));
    EXPECT_FALSE(e.Message().empty());
    EXPECT_NE(e.Message().back(), u'.'); // the error report adds the full stop
  }
  EXPECT_EQ(GetCurrentDir(), t.Path());
}

TEST(Win32Files, ForceDirectoriesMakesTheWholeChain) {
  TempDir t;
  // CreateDirectoryW makes one level at a time, so MakeFolders climbs to "a" and then makes "b"
  // and "c" on the way back.
  EXPECT_TRUE(ForceDirectories(t / u"a\\b\\c"));
  EXPECT_TRUE(DirectoryExists(t / u"a\\b\\c"));
  EXPECT_TRUE(ForceDirectories(t / u"a\\b\\c\\")); // already there
  t.Write(u"file", "x");
  EXPECT_FALSE(ForceDirectories(t / u"file\\sub")); // a file stands in the way
  // CreateDirectoryW reports ERROR_ALREADY_EXISTS for a file too; the DirectoryExists check after
  // it turns that into false.
  EXPECT_FALSE(ForceDirectories(t / u"file"));
  EXPECT_THROW(ForceDirectories(u""), EInOutError);
}

TEST(Win32Files, WriteTimeRoundTripAndLocalTime) {
  TempDir t;
  // The extra 123 ticks are 12.3 microseconds, which a round trip through a coarser unit would
  // lose.
  t.Write(u"f", "x", kBaseFileTime + 123);
  EXPECT_EQ(FileWriteTime(t / u"f"), kBaseFileTime + 123);
  EXPECT_FALSE(FileWriteTime(t / u"missing"));
  FILETIME utc = {static_cast<DWORD>(kBaseFileTime), static_cast<DWORD>(kBaseFileTime >> 32)};
  FILETIME local;
  // The expected value comes from the system because it depends on the machine's time zone.
  ASSERT_TRUE(::FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(FileTimeToLocalFileTime(kBaseFileTime),
            (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime);
}

TEST(Win32Copy, ReplacesWithDataTimeAndAttributesAndLeavesNoTemporary) {
  TempDir t;
  t.Write(u"src", "new data", kBaseFileTime);
  // An hour older than the source, so the time check below cannot pass on the old file's time.
  t.Write(u"dst", "old", kBaseFileTime - 3600 * kSecond);
  SetFileAttributesW(W(t / u"src"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
  EXPECT_EQ(t.Read(u"dst"), "new data");
  EXPECT_EQ(FileWriteTime(t / u"dst"), kBaseFileTime);
  EXPECT_TRUE(Attributes(t / u"dst") & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(CopyFileReplacing(t / u"src", t / u"fresh"));
  EXPECT_EQ(t.Read(u"fresh"), "new data");
  // Three entries: src, dst and fresh. A leftover temporary would make four.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.Fs()), fs::directory_iterator()), 3);
}

TEST(Win32Copy, HiddenSystemOrReadOnlyDestinationIsLeftAlone) {
  for (DWORD attr : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                     DWORD{FILE_ATTRIBUTE_READONLY}}) {
    TempDir t;
    t.Write(u"src", "new", kBaseFileTime);
    t.Write(u"dst", "old");
    SetFileAttributesW(W(t / u"dst"), attr);
    EXPECT_FALSE(CopyFileReplacing(t / u"src", t / u"dst")) << attr;
    EXPECT_TRUE(Attributes(t / u"dst") & attr) << attr;
    // DeleteFileW fails on a read-only file, so the attribute comes off before the folder is
    // cleaned up.
    SetFileAttributesW(W(t / u"dst"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(t.Read(u"dst"), "old") << attr;
  }
}

TEST(Win32Copy, ReadOnlySourceIsCopiedReadOnly) {
  TempDir t;
  t.Write(u"src", "new", kBaseFileTime);
  SetFileAttributesW(W(t / u"src"), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
  EXPECT_EQ(t.Read(u"dst"), "new");
  EXPECT_TRUE(Attributes(t / u"dst") & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(W(t / u"src"), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(W(t / u"dst"), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Copy, DestinationInUseStaysAsItWas) {
  TempDir t;
  t.Write(u"src", "new", kBaseFileTime);
  t.Write(u"dst", "old");
  // A running program's file: open, shared for reading only.
  const HANDLE h =
      CreateFileW(W(t / u"dst"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Without FILE_SHARE_DELETE the open handle blocks renaming as well as deleting, so dst cannot
  // even be set aside, as a running program's image can.
  EXPECT_FALSE(CopyFileReplacing(t / u"src", t / u"dst"));
  CloseHandle(h);
  EXPECT_EQ(t.Read(u"dst"), "old");
  // No temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.Fs()), fs::directory_iterator()), 2);
}

TEST(Win32Copy, MissingSourceOrFolderCopiesNothing) {
  TempDir t;
  t.Write(u"dst", "old");
  EXPECT_FALSE(CopyFileReplacing(t / u"missing", t / u"dst"));
  EXPECT_EQ(t.Read(u"dst"), "old");
  t.Write(u"src", "new");
  EXPECT_FALSE(CopyFileReplacing(t / u"src", t / u"no\\such\\dst"));
  // The copy makes no folders: the failed attempt must not leave part of the path behind.
  EXPECT_FALSE(t.Exists(u"no"));
  fs::create_directory(t.Fs(u"folder"));
  EXPECT_FALSE(CopyFileReplacing(t / u"src", t / u"folder"));
  EXPECT_TRUE(DirectoryExists(t / u"folder"));
}

TEST(Win32Files, ComputerNameIsTheSystemsNetBiosName) {
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
  // On input the size counts the terminating null; on success it is the length without it, as U
  // needs below.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(buffer, &size));
  EXPECT_EQ(ComputerName(), U(buffer, size));
  EXPECT_LE(ComputerName().size(), 15u);
}

} // namespace
} // namespace sys
