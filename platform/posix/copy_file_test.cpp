#include "platform/copy_file.h"
#include "platform/posix/as_nobody.h"
#include "platform/posix/copy_file_seam.h"
#include "platform/posix/native_path.h"
#include "platform/posix/process_start.h"
#include "platform/testing/copy_file_variants.h"
#include "platform/testing/pattern.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace sys {
namespace {

namespace fs = std::filesystem;

using testing::kNobody;
using testing::Pattern;
using testing::RunUnprivileged;

void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

void SetTime(const std::string& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A setup step that must work.
void Ok(int result) {
  EXPECT_EQ(result, 0) << std::strerror(errno);
}

int64_t Nanoseconds(const timespec& t) {
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Everything below `root` that a copy could touch: kind, mode, owner, time, data, link text.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> result;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string path = e.path().string();
    const struct stat st = Lstat(path);
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                        std::to_string(st.st_gid) + " " + std::to_string(Nanoseconds(st.st_mtim));
    if (S_ISREG(st.st_mode))
      state += " " + ReadFile(path);
    else if (S_ISLNK(st.st_mode))
      state += " -> " + fs::read_symlink(path).string();
    result[path.substr(root.size())] = state;
  }
  return result;
}

class CopyFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/kv-copy-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    chmod(dir_.c_str(), 0755); // reachable for nobody
    // Each test as a new process: a new folder may get the inode of one removed before.
    copy_file_seam::ForgetScannedFolders();
  }
  void TearDown() override {
    copy_file_seam::afterData = nullptr;
    copy_file_seam::namedTemp = false;
    copy_file_seam::setTimes = futimens;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_directory(ignored_) && !e.is_symlink(ignored_))
        chmod(e.path().c_str(), 0755);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static bool Copy(const std::string& source, const std::string& destination) {
    return CopyFileReplacing(FromNativePath(source), FromNativePath(destination));
  }

  std::string dir_;
  std::error_code ignored_;
};

// Both ways of making the temporary: unnamed (O_TMPFILE) and named from the start.
class CopyFileBothTemps : public CopyFileTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    CopyFileTest::SetUp();
    copy_file_seam::namedTemp = GetParam();
  }
};

INSTANTIATE_TEST_SUITE_P(Temp, CopyFileBothTemps, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(CopyFileBothTemps, NewFileCarriesDataModeAndTime) {
  const std::string data = Pattern(3 << 20, 1);
  WriteFile(Path("src"), data, 0750);
  SetTime(Path("src"), 1700000000, 123456789);

  ASSERT_TRUE(Copy(Path("src"), Path("dst")));

  EXPECT_EQ(ReadFile(Path("dst")), data);
  const struct stat st = Lstat(Path("dst"));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // A Windows file time has 100-ns steps; the copy must keep at least that.
  EXPECT_LT(std::abs(Nanoseconds(st.st_mtim) - (1700000000LL * 1'000'000'000 + 123456789)), 100);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"dst", "src"}));
}

TEST_P(CopyFileBothTemps, ReplacesExistingFileAndLeavesNoTemporary) {
  WriteFile(Path("src"), "new", 0644);
  WriteFile(Path("dst"), Pattern(1 << 20, 2), 0600); // longer than the new data
  SetTime(Path("src"), 1600000000, 5);

  ASSERT_TRUE(Copy(Path("src"), Path("dst")));

  EXPECT_EQ(ReadFile(Path("dst")), "new");
  EXPECT_EQ(Lstat(Path("dst")).st_mode & 07777, 0644u);
  EXPECT_EQ(Nanoseconds(Lstat(Path("dst")).st_mtim), 1600000000LL * 1'000'000'000 + 5);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"dst", "src"}));
}

// Between two file systems copy_file_range fails (EXDEV) and the copy goes on with sendfile.
TEST_F(CopyFileTest, CopiesFromAnotherFileSystem) {
  char name[] = "/dev/shm/kv-copy-XXXXXX";
  struct stat shm {};
  struct stat here {};
  if (stat("/dev/shm", &shm) != 0 || stat(dir_.c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      mkdtemp(name) == nullptr)
    GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string source = std::string(name) + "/src", data = Pattern(5 << 20, 7);
  WriteFile(source, data, 0755);
  SetTime(source, 1650000000, 42);
  WriteFile(Path("dst"), "old");

  const bool copied = Copy(source, Path("dst"));
  fs::remove_all(name);

  ASSERT_TRUE(copied);
  EXPECT_EQ(ReadFile(Path("dst")), data);
  EXPECT_EQ(Lstat(Path("dst")).st_mode & 07777, 0755u);
  EXPECT_EQ(Nanoseconds(Lstat(Path("dst")).st_mtim), 1650000000LL * 1'000'000'000 + 42);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"dst"});
}

// The mode is the source's without set-id and sticky bits, less the umask, as cp gives a file it
// makes: a share that marks every file 0777 must not give a program that anyone may change.
// File systems on libfuse 2 answer a time call that leaves the access time as it is with
// success and set nothing; some keep no time set through an open file at all. The copy still
// carries the source's times, access time included.
int LikeLibfuse2(int fd, const timespec times[2]) {
  if (times[0].tv_nsec == UTIME_OMIT || times[1].tv_nsec == UTIME_OMIT)
    return 0;
  return futimens(fd, times);
}

int KeepsNoTimeThroughTheFile(int, const timespec[2]) {
  return 0;
}

TEST_P(CopyFileBothTemps, TimesAreKeptWhereTheFileSystemIgnoresTheCall) {
  for (auto* setTimes : {&LikeLibfuse2, &KeepsNoTimeThroughTheFile}) {
    SCOPED_TRACE(setTimes == &LikeLibfuse2 ? "libfuse 2" : "no time through the file");
    copy_file_seam::setTimes = setTimes;
    WriteFile(Path("src"), "new");
    const timespec times[2] = {{1600000000, 700}, {1700000000, 123456700}};
    Ok(utimensat(AT_FDCWD, Path("src").c_str(), times, 0));
    WriteFile(Path("dst"), "old");

    ASSERT_TRUE(Copy(Path("src"), Path("dst")));

    const struct stat st = Lstat(Path("dst"));
    EXPECT_EQ(ReadFile(Path("dst")), "new");
    EXPECT_EQ(Nanoseconds(st.st_mtim), 1700000000LL * 1'000'000'000 + 123456700);
    EXPECT_EQ(Nanoseconds(st.st_atim), 1600000000LL * 1'000'000'000 + 700);
  }
}

TEST_F(CopyFileTest, ModeLosesSetIdBitsAndTheUmask) {
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(FileCreationMask(), mask);
  const struct {
    mode_t source, expected;
  } cases[] = {{06755, 0755}, {04711, 0711}, {02750, 0750}, {01777, 0777},
               {0777, 0777},  {0666, 0666},  {0755, 0755},  {0400, 0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    WriteFile(Path("src"), "x");
    ASSERT_EQ(chmod(Path("src").c_str(), c.source), 0);
    unlink(Path("dst").c_str());
    ASSERT_TRUE(Copy(Path("src"), Path("dst")));
    EXPECT_EQ(Lstat(Path("dst")).st_mode & 07777, c.expected & ~mask);
  }
}

// Gives the folder a default ACL as `setfacl -d -m g:GID:rwx` would on a folder of mode 0755,
// in the kernel's own form (a version, then tag, permission and id of each entry, in order).
bool SetDefaultAcl(const std::string& folder, gid_t group) {
  std::string acl;
  const auto add = [&acl](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      acl += static_cast<char>(value >> (8 * i));
  };
  add(2, 4);
  const uint32_t none = 0xFFFFFFFF;
  const uint32_t entries[][3] = {
      {0x01, 7, none}, {0x04, 5, none}, {0x08, 7, group}, {0x10, 7, none}, {0x20, 5, none}};
  for (const auto& e : entries) {
    add(e[0], 2);
    add(e[1], 2);
    add(e[2], 4);
  }
  return setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

// The kernel gives a new file the folder's default ACL in place of the umask: the group keeps
// the write bit of the source, others get no more than the ACL grants, and nothing afterwards
// narrows or widens it.
TEST_P(CopyFileBothTemps, DefaultAclOfTheFolderTakesTheUmasksPlace) {
  if ((FileCreationMask() & 022) != 022)
    GTEST_SKIP() << "the umask must take the group's and others' write bits";
  const std::string shared = Path("shared");
  Ok(mkdir(shared.c_str(), 0755));
  if (!SetDefaultAcl(shared, 4242))
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  const struct {
    mode_t source, expected;
  } cases[] = {{0664, 0664}, {0777, 0775}, {06775, 0775}, {0640, 0640}, {0444, 0444}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = Path("src" + std::to_string(n));
    const std::string destination = shared + "/dst" + std::to_string(n++);
    WriteFile(source, "x", c.source);
    ASSERT_EQ(chmod(source.c_str(), c.source), 0);
    ASSERT_TRUE(Copy(source, destination));
    EXPECT_EQ(Lstat(destination).st_mode & 07777, c.expected);
    EXPECT_EQ(ReadFile(destination), "x");
  }
  // A replaced file too.
  WriteFile(Path("src0"), "y", 0664);
  ASSERT_TRUE(Copy(Path("src0"), shared + "/dst0"));
  EXPECT_EQ(Lstat(shared + "/dst0").st_mode & 07777, 0664u);
  EXPECT_EQ(ReadFile(shared + "/dst0"), "y");
}

TEST_F(CopyFileTest, ReplacedFileKeepsOwnerAndGroup) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file to another owner";
  WriteFile(Path("src"), "new");
  WriteFile(Path("dst"), "old");
  ASSERT_EQ(chown(Path("dst").c_str(), kNobody, kNobody), 0);

  ASSERT_TRUE(Copy(Path("src"), Path("dst")));

  const struct stat st = Lstat(Path("dst"));
  EXPECT_EQ(ReadFile(Path("dst")), "new");
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
}

// Each case ends with a failed copy that changed nothing at all in the folder; the cases of
// every system are in platform/copy_file_test.cpp.
TEST_F(CopyFileTest, FailsAndTouchesNothing) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> prepare;
    const char* source;
    const char* destination;
  };
  const auto files = [](const std::string& d) {
    WriteFile(d + "/src", "new");
    WriteFile(d + "/dst", "old");
  };
  const Case cases[] = {
      {"destination without write bits but executable",
       [&](const std::string& d) {
         files(d);
         chmod((d + "/dst").c_str(), 0555);
       },
       "src", "dst"},
      {"link to a read-only destination",
       [&](const std::string& d) {
         files(d);
         chmod((d + "/dst").c_str(), 0400);
         Ok(symlink("dst", (d + "/link").c_str()));
       },
       "src", "link"},
      {"destination links to a folder",
       [&](const std::string& d) {
         WriteFile(d + "/src", "new");
         mkdir((d + "/folder").c_str(), 0755);
         Ok(symlink("folder", (d + "/dst").c_str()));
       },
       "src", "dst"},
      {"destination links in a loop",
       [&](const std::string& d) {
         WriteFile(d + "/src", "new");
         Ok(symlink("b", (d + "/a").c_str()));
         Ok(symlink("a", (d + "/b").c_str()));
       },
       "src", "a"},
      {"destination is a pipe",
       [&](const std::string& d) {
         WriteFile(d + "/src", "new");
         mkfifo((d + "/dst").c_str(), 0644);
       },
       "src", "dst"},
      {"source is a pipe without writer",
       [&](const std::string& d) {
         mkfifo((d + "/src").c_str(), 0644);
         WriteFile(d + "/dst", "old");
       },
       "src", "dst"},
      {"source and destination are one file", files, "src", "src"},
      {"destination is a hard link of the source",
       [&](const std::string& d) {
         WriteFile(d + "/src", "new");
         Ok(link((d + "/src").c_str(), (d + "/dst").c_str()));
       },
       "src", "dst"},
      {"destination links to the source",
       [&](const std::string& d) {
         WriteFile(d + "/src", "new");
         Ok(symlink("src", (d + "/dst").c_str()));
       },
       "src", "dst"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = Path(std::to_string(n++));
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    c.prepare(d);
    const auto before = Snapshot(d);

    EXPECT_FALSE(Copy(d + "/" + c.source, d + "/" + c.destination));

    EXPECT_EQ(Snapshot(d), before);
  }
}

TEST_P(CopyFileBothTemps, LinkedDestinationIsReplacedAtItsTarget) {
  const struct {
    const char* what;
    const char* link; // the destination, a link
    const char* text; // where it points
    const char* target;
  } cases[] = {
      {"relative", "dst", "real/target", "real/target"},
      {"relative, from a subfolder", "sub/dst", "../real/target", "real/target"},
      {"chain of two links", "dst", "hop", "real/target"},
      {"absolute", "dst", "", "real/target"},
      {"dangling: target made", "dst", "real/new", "real/new"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = Path(std::to_string(n++));
    for (const char* folder : {"", "/real", "/sub"})
      mkdir((d + folder).c_str(), 0755);
    WriteFile(d + "/src", "new");
    WriteFile(d + "/real/target", "old");
    Ok(symlink("real/target", (d + "/hop").c_str()));
    const std::string text = *c.text ? c.text : d + "/real/target";
    ASSERT_EQ(symlink(text.c_str(), (d + "/" + c.link).c_str()), 0);

    ASSERT_TRUE(Copy(d + "/src", d + "/" + c.link));

    EXPECT_EQ(fs::read_symlink(d + "/" + c.link).string(), text);
    EXPECT_EQ(ReadFile(d + "/" + c.target), "new");
    EXPECT_TRUE(S_ISREG(Lstat(d + "/" + c.target).st_mode));
    EXPECT_EQ(Names(d + "/real").size(), std::string(c.target) == "real/new" ? 2u : 1u);
    EXPECT_EQ(Names(d + "/sub").size(), std::string(c.link) == "sub/dst" ? 1u : 0u);
  }
}

// In a folder that others may write in, a link of theirs would lead the write anywhere: it is
// replaced itself, and a linked folder of theirs is not entered. Links of the running user and
// of root are followed, as the kernel does for links in sticky folders.
TEST_F(CopyFileTest, LinkOfAnotherUserIsReplacedNotFollowed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another owner";
  constexpr uid_t kStranger = 12345;
  struct Case {
    const char* what;
    uid_t runner; // who copies
    uid_t owner;  // whose link it is
    const char* link;
    const char* text; // "@" stands for the folder outside
    bool followed;
    bool copied;
  };
  const Case cases[] = {
      {"file link of another, as root", 0, kNobody, "dst", "@/victim", false, true},
      {"dangling link of another, as root", 0, kNobody, "dst", "@/new", false, true},
      {"folder link of another, as root", 0, kNobody, "sub", "@", false, false},
      // The sticky folder keeps the user from replacing another's link: passed over.
      {"file link of another, as a user", kNobody, kStranger, "dst", "@/victim", false, false},
      {"folder link of another, as a user", kNobody, kStranger, "sub", "@", false, false},
      {"own file link, as a user", kNobody, kNobody, "dst", "@/victim", true, true},
      {"own folder link, as a user", kNobody, kNobody, "sub", "@", true, true},
      {"root's file link, as a user", kNobody, 0, "dst", "@/victim", true, true},
      {"root's folder link, as root", 0, 0, "sub", "@", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = Path(std::to_string(n++));
    const std::string local = d + "/local", outside = d + "/outside";
    Ok(mkdir(d.c_str(), 0755));
    Ok(mkdir(local.c_str(), 01777));
    Ok(chmod(local.c_str(), 01777));
    Ok(mkdir(outside.c_str(), 0777));
    Ok(chmod(outside.c_str(), 0777));
    WriteFile(outside + "/victim", "victim", 0666);
    WriteFile(d + "/src", "new", 0644);
    std::string text = c.text;
    text.replace(0, 1, outside);
    const std::string link = local + "/" + c.link;
    Ok(symlink(text.c_str(), link.c_str()));
    Ok(lchown(link.c_str(), c.owner, c.owner));
    const std::string destination = local + (std::string(c.link) == "sub" ? "/sub/victim" : "/dst");
    const auto before = Snapshot(outside);

    const auto copy = [&] { return Copy(d + "/src", destination) ? 0 : 1; };
    EXPECT_EQ(c.runner == 0 ? copy() : RunUnprivileged(copy), c.copied ? 0 : 1);

    if (c.followed) {
      EXPECT_EQ(ReadFile(outside + "/victim"), "new");
      EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
    } else {
      EXPECT_EQ(Snapshot(outside), before);
      if (c.copied) {
        EXPECT_TRUE(S_ISREG(Lstat(link).st_mode)); // the link itself replaced
        EXPECT_EQ(ReadFile(link), "new");
      } else {
        EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
      }
    }
    for (const std::string& name : Names(local))
      EXPECT_EQ(name.find(".kvtmp-"), std::string::npos) << name;
  }
}

// The folder of a copy is resolved by the link rule once and then held; a folder swapped since,
// for a link of another user or for another folder, is resolved again by the rule.
TEST_F(CopyFileTest, FolderSwappedBetweenCopiesIsResolvedAgain) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another owner";
  struct Case {
    const char* what;
    bool link;         // a link in the folder's place, else a new folder
    uid_t owner;       // whose link
    bool copied;       // the second copy done
    const char* where; // where its file is then, relative to the case's folder
  };
  const Case cases[] = {
      {"link of another", true, kNobody, false, nullptr},
      {"root's link", true, 0, true, "outside/b"},
      {"new folder", false, 0, true, "local/sub/b"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = Path(std::to_string(n++));
    const std::string local = d + "/local", sub = local + "/sub", outside = d + "/outside";
    Ok(mkdir(d.c_str(), 0755));
    Ok(mkdir(local.c_str(), 01777));
    Ok(chmod(local.c_str(), 01777));
    Ok(mkdir(sub.c_str(), 0777));
    Ok(mkdir(outside.c_str(), 0777));
    WriteFile(d + "/src", "new", 0644);
    ASSERT_TRUE(Copy(d + "/src", sub + "/a"));

    Ok(rename(sub.c_str(), (local + "/moved").c_str()));
    if (c.link) {
      Ok(symlink(outside.c_str(), sub.c_str()));
      Ok(lchown(sub.c_str(), c.owner, c.owner));
    } else {
      Ok(mkdir(sub.c_str(), 0777));
    }
    const auto outsideBefore = Snapshot(outside);
    const auto movedBefore = Snapshot(local + "/moved");

    EXPECT_EQ(Copy(d + "/src", sub + "/b"), c.copied);
    EXPECT_EQ(Snapshot(local + "/moved"), movedBefore);
    if (c.where)
      EXPECT_EQ(ReadFile(d + "/" + c.where), "new");
    else
      EXPECT_EQ(Snapshot(outside), outsideBefore);
  }
}

TEST_F(CopyFileTest, LinkedSourceIsCopiedAsItsTarget) {
  WriteFile(Path("real"), "data", 0640);
  SetTime(Path("real"), 1500000000, 0);
  Ok(symlink("real", Path("src").c_str()));

  ASSERT_TRUE(Copy(Path("src"), Path("dst")));

  const struct stat st = Lstat(Path("dst"));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(Path("dst")), "data");
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
}

TEST_F(CopyFileTest, RunningProgramIsReplaced) {
  ASSERT_TRUE(Copy("/bin/sleep", Path("prog")));
  char arg0[] = "prog", arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t child;
  ASSERT_EQ(posix_spawn(&child, Path("prog").c_str(), nullptr, nullptr, argv, environ), 0);
  WriteFile(Path("src"), "#!/bin/sh\n", 0755);

  // Writing into a running program's file fails (ETXTBSY); replacing its name does not.
  EXPECT_TRUE(Copy(Path("src"), Path("prog")));

  EXPECT_EQ(ReadFile(Path("prog")), "#!/bin/sh\n");
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0); // still running its old copy
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_P(CopyFileBothTemps, StaleTemporariesOfThisDestinationAreRemoved) {
  WriteFile(Path("src"), "new");
  WriteFile(Path("dst"), "old");
  const std::vector<std::string> ours = {".dst.kvtmp-Ab12Cd", ".dst.kvtmp-000000"};
  const std::vector<std::string> others = {
      ".dst.kvtmp-Ab12C",   // too short
      ".dst.kvtmp-Ab12Cde", // too long
      ".dst.kvtmp-Ab-2Cd",  // not letters and digits
      "dst.kvtmp-Ab12Cd",   // not hidden
  };
  for (const auto& name : ours)
    WriteFile(Path(name), "stale");
  for (const auto& name : others)
    WriteFile(Path(name), "keep");
  mkdir(Path(".dst.kvtmp-Folder").c_str(), 0755); // a folder is never ours

  ASSERT_TRUE(Copy(Path("src"), Path("dst")));

  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {".dst.kvtmp-Folder", "dst", "src"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir_), expected);
  EXPECT_EQ(ReadFile(Path("dst")), "new");
}

// The first copy into a folder removes what killed copies left there for any name; the folder
// is read once, so a temporary that appears after it is another program's copy in progress.
TEST_P(CopyFileBothTemps, FirstCopyIntoAFolderRemovesStaleTemporariesOfEveryName) {
  WriteFile(Path("src"), "new");
  mkdir(Path("sub").c_str(), 0755);
  const std::string longName = "." + std::string(232, 'n') + "~0123abcd.kvtmp-Ab12Cd";
  const std::vector<std::string> ours = {
      ".other.bin.kvtmp-Ab12Cd",
      ".dst.kvtmp-Ab12Cd.kvtmp-Xy34Ef", // of a destination named ".dst.kvtmp-Ab12Cd"
      ". .kvtmp-zzzzzz",
      longName, // of a name too long to carry the additions whole
  };
  const std::vector<std::string> others = {
      "..kvtmp-Ab12Cd",            // no name
      "...kvtmp-Ab12Cd",           // "." names no file
      "other.bin.kvtmp-Ab12Cd",    // not hidden
      ".other.bin.kvtmp-Ab12Cd~",  // something after the suffix
      ".other.bin.kvtmq-Ab12Cd",   // another tag
      ".other.bin.kvtmp-Ab12Cd.x", // another name
  };
  for (const auto& name : ours) {
    WriteFile(Path(name), "stale");
    WriteFile(Path("sub/" + name), "stale");
  }
  for (const auto& name : others)
    WriteFile(Path(name), "keep");

  ASSERT_TRUE(Copy(Path("src"), Path("dst")));

  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {"dst", "src", "sub"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir_), expected);
  EXPECT_EQ(Names(Path("sub")).size(), ours.size()) << "another folder, not yet copied into";

  WriteFile(Path(".third.kvtmp-Live00"), "in progress");
  ASSERT_TRUE(Copy(Path("src"), Path("third")));
  ASSERT_TRUE(Copy(Path("src"), Path("sub/dst")));

  EXPECT_EQ(ReadFile(Path(".third.kvtmp-Live00")), "in progress");
  EXPECT_EQ(Names(Path("sub")), std::vector<std::string>{"dst"});
}

TEST_F(CopyFileTest, LongAndUndecodableNamesAreCopied) {
  const std::string names[] = {std::string(255, 'n'), std::string(242, 'm'), std::string(241, 'l'),
                               "caf\xe9 \xff.bin",
                               "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.dll"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    WriteFile(Path("src"), name);
    WriteFile(Path(name), "old");
    ASSERT_TRUE(Copy(Path("src"), Path(name)));
    EXPECT_EQ(ReadFile(Path(name)), name);
    std::vector<std::string> expected = {name, "src"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir_), expected);
    unlink(Path(name).c_str());
  }
}

TEST_P(CopyFileBothTemps, SourceChangedDuringTheCopyIsNotInstalled) {
  static std::string source;
  source = Path("src");
  const struct {
    const char* what;
    void (*change)();
  } cases[] = {
      {"grown", [] { std::ofstream(source, std::ios::app) << "more"; }},
      {"shrunk", [] { Ok(truncate(source.c_str(), 10)); }},
      {"rewritten, same size",
       [] {
         std::fstream(source, std::ios::in | std::ios::out | std::ios::binary) << "X";
         const timespec later[2] = {{0, UTIME_OMIT}, {1700000001, 0}};
         utimensat(AT_FDCWD, source.c_str(), later, 0);
       }},
  };
  for (const auto& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", replacing" : ", new"));
      WriteFile(source, Pattern(1 << 20, 3));
      SetTime(source, 1700000000, 0);
      unlink(Path("dst").c_str());
      if (existing)
        WriteFile(Path("dst"), "old");
      copy_file_seam::afterData = c.change;

      EXPECT_FALSE(Copy(source, Path("dst")));

      copy_file_seam::afterData = nullptr;
      const std::vector<std::string> names =
          existing ? std::vector<std::string>{"dst", "src"} : std::vector<std::string>{"src"};
      EXPECT_EQ(Names(dir_), names);
      if (existing) {
        EXPECT_EQ(ReadFile(Path("dst")), "old");
      }
    }
  }
}

TEST_P(CopyFileBothTemps, DiskFullLeavesTheOldFileAndNoTemporary) {
  WriteFile(Path("src"), Pattern(4 << 20, 4));
  const std::string old = Pattern(64 << 10, 5);
  WriteFile(Path("dst"), old);
  // A file-size limit stands in for a full disk: writes past it fail as they would.
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit = {1 << 20, 1 << 20};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(Copy(Path("src"), Path("dst")) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy reported success";
  EXPECT_EQ(ReadFile(Path("dst")), old);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"dst", "src"}));
}

// A folder in which nobody may create a file, holding a file that nobody may write.
class CopyFileInPlaceTest : public CopyFileTest {
protected:
  void SetUp() override {
    CopyFileTest::SetUp();
    WriteFile(Path("src"), Pattern(1 << 20, 6), 0644);
    SetTime(Path("src"), 1700000000, 700);
    mkdir(Path("locked").c_str(), 0755);
    WriteFile(Path("locked/dst"), "old", 0644);
    if (geteuid() == 0) {
      Ok(chown(Path("locked/dst").c_str(), kNobody, kNobody));
      chmod(Path("locked").c_str(), 0755); // owned by root: nobody cannot create
    } else {
      chmod(Path("locked").c_str(), 0555);
    }
  }
};

// Writing into the file itself could leave it half-written and newer than its source.
TEST_F(CopyFileInPlaceTest, WritableFileInALockedFolderIsNotWrittenInPlace) {
  const auto before = Snapshot(Path("locked"));
  EXPECT_EQ(RunUnprivileged([&] { return Copy(Path("src"), Path("locked/dst")) ? 0 : 1; }), 1);
  EXPECT_EQ(ReadFile(Path("locked/dst")), "old");
  EXPECT_EQ(Snapshot(Path("locked")), before);
}

TEST_F(CopyFileInPlaceTest, NoNewFileInALockedFolder) {
  EXPECT_EQ(RunUnprivileged([&] { return Copy(Path("src"), Path("locked/new")) ? 0 : 1; }), 1);
  EXPECT_EQ(Names(Path("locked")), std::vector<std::string>{"dst"});
}

TEST_F(CopyFileInPlaceTest, UnwritableFileInALockedFolderStays) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs a file with write bits that we may not write";
  Ok(chown(Path("locked/dst").c_str(), 0, 0)); // root's, with write bits for root only
  const auto before = Snapshot(Path("locked"));
  EXPECT_EQ(RunUnprivileged([&] { return Copy(Path("src"), Path("locked/dst")) ? 0 : 1; }), 1);
  EXPECT_EQ(Snapshot(Path("locked")), before);
}

} // namespace

namespace testing {

std::vector<std::string> CopyFileVariants() {
  return {"Unnamed", "Named"};
}

void UseCopyFileVariant(const std::string& variant) {
  copy_file_seam::ForgetScannedFolders(); // a new folder may get the inode of one removed before
  copy_file_seam::namedTemp = variant == "Named";
}

void EndCopyFileVariant() {
  copy_file_seam::namedTemp = false;
}

UString StaleTemporaryName(std::u16string_view name, int n) {
  return u"." + UString(name) + u".kvtmp-Stale" + IntToStr(n % 10);
}

bool OpenFileIsReplaced() {
  return true;
}

} // namespace testing
} // namespace sys
