// The copy over destinations in use: a running program and a loaded library are replaced, the
// old files set aside; what earlier runs set aside or left half-made is removed.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/copy_file.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"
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

  // The old files stand aside while they are in use, hidden, under names of ours.
  std::vector<UString> aside;
  for (const UString& name : Names(t))
    if (StartsWith(name, u"~kv"))
      aside.push_back(name);
  ASSERT_EQ(aside.size(), 2u);
  for (const UString& name : aside) {
    EXPECT_EQ(name.size(), 23u) << ToUtf8(name);
    EXPECT_EQ(name.substr(19), u".old") << ToUtf8(name);
    const DWORD attr = GetFileAttributesW(W(t / name));
    EXPECT_TRUE(attr & FILE_ATTRIBUTE_HIDDEN) << ToUtf8(name);
  }
  FreeLibrary(lib);
  app.End();
  for (const UString& name : aside) {
    SetFileAttributesW(W(t / name), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(W(t / name));
  }
}

TEST(Win32CopyInUse, NothingInUseIsCopiedOverWithoutASetAsideFile) {
  TempDir t;
  t.Write(u"src", "new", kBaseFileTime);
  t.Write(u"dst", "old");
  EXPECT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
  EXPECT_EQ(Names(t), (std::vector<UString>{u"dst", u"src"}));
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

} // namespace
} // namespace sys
