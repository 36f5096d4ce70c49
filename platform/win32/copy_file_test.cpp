// The copy over destinations in use: a running program and a loaded library are replaced, the
// old files set aside; what earlier runs set aside is put back or removed, with what they left
// half-made.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/copy_file.h"
#include "platform/files.h"
#include "platform/testing/copy_file_variants.h"
#include "platform/testing/temp_dir.h"
#include "platform/win32/copy_file_seam.h"
#include "platform/win32/wide.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using testing::kBaseFileTime;
using testing::kSecond;
using testing::TempDir;

// A helper built beside the tests.
UString Helper(const UString& name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return ExtractFileDir(U(self, n)) + u"\\" + name;
}

std::vector<UString> Names(const TempDir& t) {
  std::vector<UString> names;
  for (const fs::directory_entry& e : fs::directory_iterator(t.Fs()))
    names.push_back(UString(reinterpret_cast<const char16_t*>(e.path().filename().c_str())));
  std::sort(names.begin(), names.end());
  return names;
}

bool StartsWith(const UString& s, std::u16string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// A record's content: the name's UTF-16 code units.
std::string Utf16(std::u16string_view name) {
  return std::string(reinterpret_cast<const char*>(name.data()), name.size() * 2);
}

// What a run leaves in a folder when it is killed between the two renames of a file in use: the
// old file set aside, hidden, with the record of its name, and the name missing.
void KilledWhileSetAside(TempDir& t, const UString& stem, const UString& name,
                         const std::string& content) {
  t.Write(stem + u".old", content);
  SetFileAttributesW(W(t / (stem + u".old")), FILE_ATTRIBUTE_HIDDEN);
  t.Write(stem + u".nam", Utf16(name));
  SetFileAttributesW(W(t / (stem + u".nam")), FILE_ATTRIBUTE_HIDDEN);
}

// A program started from a file, ended at the test's end.
class Running {
public:
  explicit Running(const UString& path) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    UString command = u"\"" + path + u"\"";
    if (CreateProcessW(W(path), W(command), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi_))
      CloseHandle(pi_.hThread);
  }
  ~Running() { End(); }
  bool Started() const { return pi_.hProcess != nullptr; }
  bool StillRuns() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  void End() {
    if (!pi_.hProcess)
      return;
    TerminateProcess(pi_.hProcess, 0);
    WaitForSingleObject(pi_.hProcess, 30000);
    CloseHandle(pi_.hProcess);
    pi_.hProcess = nullptr;
  }

private:
  PROCESS_INFORMATION pi_ = {};
};

TEST(Win32CopyInUse, RunningProgramAndLoadedLibraryAreReplacedAndTheOldFilesSetAsideHidden) {
  TempDir t;
  ASSERT_TRUE(CopyFileW(W(Helper(u"kv_test_program.exe")), W(t / u"app.exe"), FALSE));
  ASSERT_TRUE(CopyFileW(W(Helper(u"kv_test_library.dll")), W(t / u"lib.dll"), FALSE));
  Running app(t / u"app.exe");
  ASSERT_TRUE(app.Started());
  const HMODULE lib = LoadLibraryW(W(t / u"lib.dll"));
  ASSERT_NE(lib, nullptr);
  // Held as images are: neither can be deleted or replaced.
  ASSERT_FALSE(DeleteFileW(W(t / u"app.exe")));
  ASSERT_FALSE(DeleteFileW(W(t / u"lib.dll")));

  t.Write(u"new.exe", "new program", kBaseFileTime);
  t.Write(u"new.dll", "new library", kBaseFileTime + kSecond);
  EXPECT_TRUE(CopyFileReplacing(t / u"new.exe", t / u"app.exe"));
  EXPECT_TRUE(CopyFileReplacing(t / u"new.dll", t / u"lib.dll"));
  EXPECT_EQ(t.Read(u"app.exe"), "new program");
  EXPECT_EQ(t.Read(u"lib.dll"), "new library");
  EXPECT_EQ(FileWriteTime(t / u"app.exe"), kBaseFileTime);
  EXPECT_EQ(FileWriteTime(t / u"lib.dll"), kBaseFileTime + kSecond);
  EXPECT_TRUE(app.StillRuns());

  // The old files stand aside while they are in use, hidden, under names of ours, each with a
  // record of the name it had.
  std::vector<UString> ours, aside;
  for (const UString& name : Names(t))
    if (StartsWith(name, u"~kv"))
      ours.push_back(name);
  ASSERT_EQ(ours.size(), 4u);
  std::vector<std::string> named;
  for (const UString& name : ours) {
    EXPECT_EQ(name.size(), 23u) << ToUtf8(name);
    const DWORD attr = GetFileAttributesW(W(t / name));
    EXPECT_TRUE(attr & FILE_ATTRIBUTE_HIDDEN) << ToUtf8(name);
    if (name.substr(19) == u".old") {
      aside.push_back(name);
      named.push_back(t.Read(name.substr(0, 19) + u".nam"));
    }
  }
  ASSERT_EQ(aside.size(), 2u);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{Utf16(u"app.exe"), Utf16(u"lib.dll")}));
  FreeLibrary(lib);
  app.End();
  for (const UString& name : ours) {
    SetFileAttributesW(W(t / name), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(W(t / name));
  }
}

TEST(Win32CopyInUse, StaleFilesOfOtherRunsGoAtTheFirstCopyIntoTheFolder) {
  TempDir t;
  // Of a run that has ended: a file set aside (hidden) and a half-made copy (read-only).
  const UString setAside = u"~kv0000FFF000000001.old";
  const UString temporary = u"~kv0000FFF000000002.tmp";
  t.Write(setAside, "old program");
  SetFileAttributesW(W(t / setAside), FILE_ATTRIBUTE_HIDDEN);
  t.Write(temporary, "half");
  SetFileAttributesW(W(t / temporary), FILE_ATTRIBUTE_READONLY);
  // Not ours, or this process's own: they stay.
  const UString ownPid = u"~kv" + IntToHex(GetCurrentProcessId(), 8) + u"00000009.old";
  const std::vector<UString> kept = {u"~kv0000FFF0000000.old", u"~kv0000FFF000000003.txt",
                                     u"~kvnotahexnumber00.old", ownPid};
  for (const UString& name : kept)
    t.Write(name, "keep");
  fs::create_directory(t.Fs(u"~kv0000FFF000000004.old"));
  t.Write(u"src", "new", kBaseFileTime);
  fs::create_directory(t.Fs(u"sub"));
  t.Write(u"sub/~kv0000FFF000000005.old", "elsewhere");

  EXPECT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
  EXPECT_FALSE(t.Exists(setAside));
  EXPECT_FALSE(t.Exists(temporary));
  for (const UString& name : kept)
    EXPECT_TRUE(t.Exists(name)) << ToUtf8(name);
  EXPECT_TRUE(DirectoryExists(t / u"~kv0000FFF000000004.old"));
  EXPECT_TRUE(t.Exists(u"sub/~kv0000FFF000000005.old")) << "only the destination's folder";
}

TEST(Win32CopyInUse, SetAsideFileStillInUseStaysForALaterRun) {
  TempDir t;
  ASSERT_TRUE(
      CopyFileW(W(Helper(u"kv_test_program.exe")), W(t / u"~kv0000FFF000000001.old"), FALSE));
  Running old(t / u"~kv0000FFF000000001.old");
  ASSERT_TRUE(old.Started());
  t.Write(u"src", "new", kBaseFileTime);
  EXPECT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
  EXPECT_TRUE(t.Exists(u"~kv0000FFF000000001.old"));
  old.End();
}

TEST(Win32CopyInUse, TidyingPutsBackWhatAKilledRunSetAsideAndRemovesWhatIsNoLongerNeeded) {
  TempDir t;
  const UString longest(255 - 4, u'n');
  KilledWhileSetAside(t, u"~kv0000FFF000000001", u"app.exe", "old program");
  KilledWhileSetAside(t, u"~kv0000FFF000000002", longest + u".dll", "old library");
  // Killed after the copy took the name: the set-aside file is no longer needed.
  KilledWhileSetAside(t, u"~kv0000FFF000000003", u"done.exe", "older");
  t.Write(u"done.exe", "new");
  // A record whose file went, a set-aside file of the older naming without one, a temporary.
  t.Write(u"~kv0000FFF000000004.nam", Utf16(u"gone.exe"));
  t.Write(u"~kv0000FFF000000005.old", "old");
  t.Write(u"~kv0000FFF000000006.tmp", "half");
  // Records that name no plain entry of the folder put nothing back.
  const std::pair<const char16_t*, const char16_t*> bad[] = {
      {u"~kv0000FFF000000007", u"..\\up.exe"},
      {u"~kv0000FFF000000008", u""},
      {u"~kv0000FFF000000009", u"~kv0000FFF000000001.tmp"}};
  for (const auto& [stem, name] : bad)
    KilledWhileSetAside(t, stem, name, "x");

  TidyFolder(t.Path());
  EXPECT_EQ(Names(t), (std::vector<UString>{u"app.exe", u"done.exe", longest + u".dll"}));
  EXPECT_EQ(t.Read(u"app.exe"), "old program");
  EXPECT_EQ(t.Read(longest + u".dll"), "old library");
  EXPECT_EQ(t.Read(u"done.exe"), "new");
  EXPECT_FALSE(GetFileAttributesW(W(t / u"app.exe")) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(fs::exists(t.Fs().parent_path() / "up.exe"));
}

TEST(Win32CopyInUse, RunningSetAsideProgramGoesBackUnderItsNameAndStaysWhereNotNeeded) {
  TempDir t;
  KilledWhileSetAside(t, u"~kv0000FFF000000001", u"app.exe", "");
  ASSERT_TRUE(
      CopyFileW(W(Helper(u"kv_test_program.exe")), W(t / u"~kv0000FFF000000001.old"), FALSE));
  KilledWhileSetAside(t, u"~kv0000FFF000000002", u"tool.exe", "");
  ASSERT_TRUE(
      CopyFileW(W(Helper(u"kv_test_program.exe")), W(t / u"~kv0000FFF000000002.old"), FALSE));
  t.Write(u"tool.exe", "new tool");
  Running app(t / u"~kv0000FFF000000001.old");
  Running tool(t / u"~kv0000FFF000000002.old");
  ASSERT_TRUE(app.Started() && tool.Started());

  TidyFolder(t.Path() + u"\\");
  EXPECT_EQ(Names(t), (std::vector<UString>{u"app.exe", u"tool.exe", u"~kv0000FFF000000002.nam",
                                            u"~kv0000FFF000000002.old"}));
  EXPECT_TRUE(app.StillRuns());
  tool.End();
  app.End();
}

// A system that replaces in one step: the hold on the destination does not stop it.
Running* held = nullptr;
DWORD oneStepFlags = 0;
UString oneStepName;

BOOL WINAPI ReplacingRename(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
  if (kind != static_cast<FILE_INFO_BY_HANDLE_CLASS>(22) || size < 24) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* ex = static_cast<const unsigned char*>(info);
  std::memcpy(&oneStepFlags, ex, sizeof oneStepFlags);
  DWORD length;
  std::memcpy(&length, ex + 16, sizeof length);
  oneStepName.assign(reinterpret_cast<const char16_t*>(ex + 20), length / 2);
  held->End();
  // The same rename through the older call, which replaces what nothing holds any more.
  std::vector<unsigned char> plain(size);
  std::memcpy(plain.data(), info, size);
  const BOOLEAN replace = TRUE;
  std::memcpy(plain.data(), &replace, sizeof replace);
  std::memset(plain.data() + 1, 0, 3);
  return SetFileInformationByHandle(file, FileRenameInfo, plain.data(), size);
}

TEST(Win32CopyInUse, WhereTheSystemReplacesInOneStepNothingIsSetAside) {
  TempDir t;
  ASSERT_TRUE(CopyFileW(W(Helper(u"kv_test_program.exe")), W(t / u"app.exe"), FALSE));
  Running app(t / u"app.exe");
  ASSERT_TRUE(app.Started());
  t.Write(u"new.exe", "new program", kBaseFileTime);
  held = &app;
  copy_file_seam::setFileInformation = ReplacingRename;
  const bool copied = CopyFileReplacing(t / u"new.exe", t / u"app.exe");
  copy_file_seam::setFileInformation = SetFileInformationByHandle;
  EXPECT_TRUE(copied);
  EXPECT_EQ(oneStepFlags, 3u) << "replacing, with POSIX semantics";
  EXPECT_EQ(oneStepName, t / u"app.exe");
  EXPECT_TRUE(t.Read(u"app.exe") == "new program");
  EXPECT_EQ(Names(t), (std::vector<UString>{u"app.exe", u"new.exe"}));
}

} // namespace

namespace testing {

std::vector<std::string> CopyFileVariants() {
  return {"CopyFileW"};
}

// Each test has a folder of its own, and folders are told apart by path: none to forget.
void UseCopyFileVariant(const std::string&) {}

void EndCopyFileVariant() {}

// Of a process that has ended: not this one.
UString StaleTemporaryName(std::u16string_view, int n) {
  return u"~kv0000FFF0" + IntToHex(0x100 + n, 8) + u".tmp";
}

bool OpenFileIsReplaced() {
  return false;
}

} // namespace testing
} // namespace sys
