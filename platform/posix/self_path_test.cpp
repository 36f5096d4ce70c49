#include "platform/posix/self_path.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace sys {
namespace {

namespace fs = std::filesystem;

// A program in real/bin, reached through a linked folder and a link with another name:
//   root/real/bin/KestrovaVers     the executable (what /proc/self/exe points at)
//   root/real/bin/upd -> KestrovaVers
//   root/linked -> real/bin
//   root/other                     another executable
struct Layout {
  Layout() {
    root = fs::temp_directory_path() / ("kv self " + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real" / "bin");
    root = fs::canonical(root);
    Executable(root / "real" / "bin" / "KestrovaVers");
    Executable(root / "other");
    fs::create_symlink("KestrovaVers", root / "real" / "bin" / "upd");
    fs::create_directory_symlink(root / "real" / "bin", root / "linked");
    fs::create_symlink(root / "real" / "bin" / "KestrovaVers", root / "self");
  }
  ~Layout() { fs::remove_all(root); }
  static void Executable(const fs::path& p) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  SelfPathQuery Query(std::string argv0, std::optional<std::string> path = std::nullopt) {
    SelfPathQuery q;
    q.argv0 = std::move(argv0);
    q.path = path ? path : std::optional<std::string>("/nonexistent");
    q.cwd = root.string();
    q.selfExe = (root / "self").string();
    return q;
  }
  fs::path root;
};

TEST(ResolveSelfPath, FolderResolvedLastLinkKept) {
  Layout l;
  const std::string r = l.root.string(), bin = r + "/real/bin";
  struct Case {
    std::string argv0;
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {r + "/real/bin/KestrovaVers", {}, bin + "/KestrovaVers"},
      {"linked/upd", {}, bin + "/upd"}, // relative, through a linked folder
      {"./linked/./upd", {}, bin + "/upd"},
      {"upd", "/nonexistent::" + r + "/linked", bin + "/upd"}, // found on PATH
      {"upd", ":linked", bin + "/upd"},                        // relative PATH entry
      {"KestrovaVers", "/nonexistent", bin + "/KestrovaVers"}, // not found: the real file
      {"other", r, bin + "/KestrovaVers"},                     // a different program
      {r + "/other", {}, bin + "/KestrovaVers"},
      {r + "/linked/", {}, bin + "/KestrovaVers"}, // a folder
      {"", {}, bin + "/KestrovaVers"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveSelfPath(l.Query(c.argv0, c.path)), c.expected) << c.argv0;
}

TEST(ResolveSelfPath, FromTheRunningProcess) {
  // The test binary itself, started by its full path or through PATH.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  SelfPathQuery q;
  q.cwd = "/";
  q.argv0 = self;
  EXPECT_EQ(ResolveSelfPath(q), fs::canonical(self).string());
  q.argv0 = fs::path(self).filename().string();
  q.path = fs::path(self).parent_path().string();
  EXPECT_EQ(ResolveSelfPath(q), fs::canonical(self).string());
}

} // namespace
} // namespace sys
