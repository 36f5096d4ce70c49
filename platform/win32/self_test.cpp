/*
 * Checks that ArgumentsOf drops the program's name and splits the rest, and that ModulePath
 * returns the full path uncut.
 */
#include "platform/win32/self.h"

#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/wide.h"

namespace sys::win32 {
namespace {

TEST(Win32Self, ArgumentsOfARawCommandLine) {
  using V = std::vector<UString>;
  EXPECT_EQ(ArgumentsOf(u"\"C:\\Program Files\\K\\KestrovaVers.exe\" \"C:\\my dir\\a.ini\" x"),
            (V{u"C:\\my dir\\a.ini", u"x"}));
  EXPECT_EQ(ArgumentsOf(u"KestrovaVers.exe"), V{});
  // An empty quoted argument is dropped, not kept as an empty string.
  EXPECT_EQ(ArgumentsOf(u"KestrovaVers.exe \"\" a.ini"), V{u"a.ini"});
  // Quotes may open in the middle of an argument, and a tab separates like a blank.
  EXPECT_EQ(ArgumentsOf(u"k.exe C:\\\"my dir\"\\a.ini\t/?"), (V{u"C:\\my dir\\a.ini", u"/?"}));
  EXPECT_EQ(ArgumentsOf(u"k.exe \"unterminated arg"), V{u"unterminated arg"});
  EXPECT_EQ(ArgumentsOf(u"\"k.exe\"a.ini"), V{}); // the quoted stretch joins the program
}

TEST(Win32Self, ModulePathIsTheWholePathOfTheExecutable) {
  // Large enough for the longest Windows path, so one call gives the whole path to compare with.
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), 32768);
  EXPECT_EQ(ModulePath(), U(buffer.data(), n));
  EXPECT_TRUE(ModulePath().ends_with(u"kv_tests.exe"));
}

} // namespace
} // namespace sys::win32
