/*
 * Checks the path rules of both styles, mostly through tables of paths and expected results whose
 * failing rows print their path as UTF-8. The style is passed in every call, so the expected
 * values do not depend on kNativePathStyle.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

TEST(WindowsPaths, NamesFoldersAndDrives) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
    const char16_t* dir;
    const char16_t* drive;
  };
  // Name and folder are cut without regard to network roots: "\\srv\share" gives the name "share"
  // and the folder "\\srv", although the whole path is its drive. "\\srv" keeps both delimiters as
  // its folder, because the last one follows another.
  const Case cases[] = {
      {u"C:\\Kestrova\\KestrovaVers.exe", u"KestrovaVers.exe", u"C:\\Kestrova", u"C:"},
      {u"c:\\a.ini", u"a.ini", u"c:\\", u"c:"},
      {u"C:a.ini", u"a.ini", u"C:", u"C:"},
      {u"\\\\srv\\share\\dir\\a.ini", u"a.ini", u"\\\\srv\\share\\dir", u"\\\\srv\\share"},
      {u"\\\\srv\\share", u"share", u"\\\\srv", u"\\\\srv\\share"},
      {u"\\\\srv\\share\\", u"", u"\\\\srv\\share", u"\\\\srv\\share"},
      {u"\\\\srv", u"srv", u"\\\\", u"\\\\srv"},
      {u"\\a\\b\\f", u"f", u"\\a\\b", u""},
      {u"\\f", u"f", u"\\", u""},
      {u"a.ini", u"a.ini", u"", u""},
      {u"c:/dir/a.ini", u"/dir/a.ini", u"c:", u"c:"}, // "/" is no delimiter here
      {u"//srv/share/a.ini", u"//srv/share/a.ini", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path, PathStyle::windows), c.name) << ToUtf8(c.path);
    EXPECT_EQ(ExtractFileDir(c.path, PathStyle::windows), c.dir) << ToUtf8(c.path);
    EXPECT_EQ(ExtractFileDrive(c.path, PathStyle::windows), c.drive) << ToUtf8(c.path);
  }
}

TEST(WindowsPaths, SettingsFileAndBaseNameCutByCount) {
  EXPECT_EQ(SettingsFileName(u"C:\\K\\KestrovaVers.exe", PathStyle::windows),
            u"C:\\K\\KestrovaVers.ini");
  EXPECT_EQ(SettingsFileName(u"C:\\K\\upd.EXE", PathStyle::windows), u"C:\\K\\upd.ini");
  // The last three characters go whatever they are: here "ers" is replaced, although the name has
  // no extension.
  EXPECT_EQ(SettingsFileName(u"C:\\K\\KestrovaVers", PathStyle::windows), u"C:\\K\\KestrovaVini");
  EXPECT_EQ(ExecutableBaseName(u"KestrovaVers.exe", PathStyle::windows), u"KestrovaVers");
  EXPECT_EQ(ExecutableBaseName(u"KestrovaVers.EXE", PathStyle::windows), u"KestrovaVers");
  EXPECT_EQ(ExecutableBaseName(u"a.exe", PathStyle::windows), u"a");
  // Exactly four characters is the limit at which nothing is left.
  EXPECT_EQ(ExecutableBaseName(u".exe", PathStyle::windows), u"");
  // With three characters, n - 4 would wrap around as an unsigned number, so the length is tested
  // before the cut.
  EXPECT_EQ(ExecutableBaseName(u"abc", PathStyle::windows), u"");
}

// "a/b/" has an empty name and loses its one trailing slash, while "a//b" keeps both slashes in
// its folder because the second follows another. "/" stays whole, since no character stands before
// it.
TEST(PosixPaths, ExtractFileNameAndDir) {
  struct Row {
    const char16_t* path;
    const char16_t* name;
    const char16_t* dir;
  } rows[] = {
      {u"/a/b/name", u"name", u"/a/b"}, {u"/name", u"name", u"/"},
      {u"name", u"name", u""},          {u"", u"", u""},
      {u"a/b/", u"", u"a/b"},           {u"/", u"", u"/"},
      {u"a//b", u"b", u"a//"},          {u"//server/share/f", u"f", u"//server/share"},
      {u"a\\b", u"a\\b", u""}, // a backslash is part of a Linux name
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ExtractFileName(r.path, PathStyle::posix), r.name) << ToUtf8(r.path);
    EXPECT_EQ(ExtractFileDir(r.path, PathStyle::posix), r.dir) << ToUtf8(r.path);
  }
}

// "//server" has no share and "//" not even a server, yet both come back whole, because the search
// for the next slash finds none. Drive letters and backslashes mean nothing in this style.
TEST(PosixPaths, ExtractFileDrive) {
  struct Row {
    const char16_t* path;
    const char16_t* drive;
  } rows[] = {
      {u"//server/share/dir/file.ini", u"//server/share"},
      {u"//server/share/", u"//server/share"},
      {u"//server/share", u"//server/share"},
      {u"//server", u"//server"},
      {u"//", u"//"},
      {u"/home/user/file.ini", u""},
      {u"/", u""},
      {u"file.ini", u""},
      {u"C:/dir/file.ini", u""},
      {u"C:\\dir\\file.ini", u""},
      {u"\\\\server\\share\\file.ini", u""},
      {u"", u""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ExtractFileDrive(r.path, PathStyle::posix), r.drive) << ToUtf8(r.path);
}

// Only the fourth-last character decides. In "a.sh" it is "a" and in "data.json" it is "j", so
// both stay whole; in "x.y.bin" it is the second dot, so "x.y" remains. "upd" is too short to have
// one.
TEST(PosixPaths, ExecutableBaseNameCutsOnlyAThreeCharacterExtension) {
  const struct {
    std::u16string_view name, base;
  } cases[] = {
      {u"KestrovaVers.exe", u"KestrovaVers"},
      {u"KestrovaVers.EXE", u"KestrovaVers"},
      {u"KestrovaVers", u"KestrovaVers"}, // the usual program name here
      {u"upd", u"upd"},
      {u"a.sh", u"a.sh"},
      {u"data.json", u"data.json"},
      {u".exe", u""},
      {u"x.y.bin", u"x.y"},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExecutableBaseName(UString(c.name), PathStyle::posix), c.base) << ToUtf8(c.name);
}

// "/opt/k/a.b" has a slash as its fourth-last character, so ".ini" is added after the short
// extension. In ".exe" the dot is at position 0, where the name also starts, so the extension is
// replaced and ".ini" results.
TEST(PosixPaths, SettingsFileReplacesOnlyAThreeCharacterExtension) {
  const struct {
    std::u16string_view program, settings;
  } cases[] = {
      {u"/opt/k/KestrovaVers", u"/opt/k/KestrovaVers.ini"},
      {u"/opt/k/KestrovaVers.exe", u"/opt/k/KestrovaVers.ini"},
      {u"/opt/k/upd", u"/opt/k/upd.ini"},
      {u"/opt/k.d/upd", u"/opt/k.d/upd.ini"}, // a dot in a folder is no extension
      {u"/opt/k/a.b", u"/opt/k/a.b.ini"},
      {u".exe", u".ini"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SettingsFileName(UString(c.program), PathStyle::posix), c.settings)
        << ToUtf8(c.program);
}

// "C:a" counts as absolute for windows because a colon in second place is enough. "/a" counts in
// both styles: this rule accepts either slash for windows, unlike the cutting of names.
TEST(Paths, AbsoluteByStyle) {
  const struct {
    std::u16string_view path;
    bool windows, posix;
  } cases[] = {
      {u"/a", true, true},    {u"\\a", true, false}, {u"C:\\a", true, false}, {u"C:a", true, false},
      {u"a/b", false, false}, {u"", false, false},   {u"//s/x", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAbsolutePath(UString(c.path), PathStyle::windows), c.windows) << ToUtf8(c.path);
    EXPECT_EQ(IsAbsolutePath(UString(c.path), PathStyle::posix), c.posix) << ToUtf8(c.path);
  }
}

// Three kinds of root end the climb in different ways: "C:\" has nothing after its delimiter, "\a"
// leaves nothing before it, and "\\srv\share" equals its own drive. "C:\a" shows the delimiter
// being put back after the colon.
TEST(WindowsPaths, ParentFolderStopsAtARoot) {
  const struct {
    std::u16string_view path, parent;
  } cases[] = {
      {u"C:\\a\\b", u"C:\\a"},
      {u"C:\\a", u"C:\\"},
      {u"C:\\", u""},
      {u"\\\\srv\\share\\d", u"\\\\srv\\share"},
      {u"\\\\srv\\share", u""},
      {u"\\a", u""},
      {u"a", u""},
      {u"a\\", u""},
      {u"a\\b", u"a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParentFolder(UString(c.path), PathStyle::windows), c.parent) << ToUtf8(c.path);
}

} // namespace
} // namespace sys
