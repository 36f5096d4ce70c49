#include "platform/files.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/posix/as_nobody.h"
#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"
#include "platform/sys_error.h"
#include "platform/testing/current_dir.h"
#include "platform/testing/temp_dir.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using testing::CurrentDirGuard;
using testing::kBaseFileTime;
using testing::kSecond;
using testing::TempDir;

class TimeZoneGuard {
public:
  explicit TimeZoneGuard(const char* tz) {
    if (const char* old = getenv("TZ"))
      saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZoneGuard() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> saved_;
};

TEST(Files, ExistsFollowsLinksAndTellsFilesFromFolders) {
  TempDir t;
  t.Write(u"file", "x");
  fs::create_directory(t.Fs(u"dir"));
  fs::create_symlink(t.Fs(u"file"), t.Fs(u"to-file"));
  fs::create_directory_symlink(t.Fs(u"dir"), t.Fs(u"to-dir"));
  fs::create_symlink(t.Fs(u"nowhere"), t.Fs(u"dangling"));
  ASSERT_EQ(mkfifo(ToNativePath(t / u"pipe").c_str(), 0644), 0);

  struct Row {
    const char16_t* name;
    bool file, folder;
  } rows[] = {
      {u"file", true, false},   {u"dir", false, true},       {u"to-file", true, false},
      {u"to-dir", false, true}, {u"dangling", false, false}, {u"missing", false, false},
      {u"pipe", true, false},   {u"file/", false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FileExists(t / r.name), r.file) << ToUtf8(r.name);
    EXPECT_EQ(DirectoryExists(t / r.name), r.folder) << ToUtf8(r.name);
    // The time of what FileExists finds, and nothing where it finds nothing.
    EXPECT_EQ(ExistingFileWriteTime(t / r.name), r.file ? FileWriteTime(t / r.name) : std::nullopt)
        << ToUtf8(r.name);
  }
  // The system would read the path only up to the NUL, which names the existing "file".
  EXPECT_FALSE(FileExists(t / u"file" + UString(1, u'\0') + u"x"));
  EXPECT_FALSE(DirectoryExists(t / u"dir" + UString(1, u'\0')));
  EXPECT_EQ(ExistingFileWriteTime(t / u"file" + UString(1, u'\0') + u"x"), std::nullopt);
}

// A link counts as an existing file only when what it leads to can be opened for reading: a
// link to a file of root's that the user may not read names nothing for the user.
TEST(Files, LinkExistsOnlyWhereItsFileCanBeRead) {
  TempDir t;
  chmod(ToNativePath(t.Path()).c_str(), 0755);
  t.Write(u"secret", "x");
  t.Write(u"open", "x");
  chmod(ToNativePath(t / u"secret").c_str(), 0000);
  fs::create_symlink(t.Fs(u"secret"), t.Fs(u"to-secret"));
  fs::create_symlink(t.Fs(u"open"), t.Fs(u"to-open"));
  fs::create_symlink(t.Fs(u"to-secret"), t.Fs(u"to-to-secret"));
  const int result = testing::RunUnprivileged([&] {
    int wrong = 0;
    wrong |= !FileExists(t / u"secret") << 0; // no link: it exists, readable or not
    wrong |= FileExists(t / u"to-secret") << 1;
    wrong |= FileExists(t / u"to-to-secret") << 2;
    wrong |= !FileExists(t / u"to-open") << 3;
    // The copy phase's one look-up finds what FileExists finds.
    wrong |= !ExistingFileWriteTime(t / u"secret") << 4;
    wrong |= ExistingFileWriteTime(t / u"to-secret").has_value() << 5;
    wrong |= !ExistingFileWriteTime(t / u"to-open") << 6;
    return wrong;
  });
  EXPECT_EQ(result, 0);
}

// mkdir -p in a folder that others may write in: a linked folder of theirs is not entered, so
// nothing is made where it leads; one of the running user or of root is.
TEST(Files, ForceDirectoriesEntersNoLinkedFolderOfAnother) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another owner";
  TempDir t;
  fs::create_directory(t.Fs(u"shared"));
  fs::create_directory(t.Fs(u"elsewhere"));
  chmod(ToNativePath(t / u"shared").c_str(), 01777);
  const struct {
    const char16_t* link;
    uid_t owner;
    bool entered;
  } cases[] = {{u"shared/planted", testing::kNobody, false}, {u"shared/own", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.link));
    fs::create_directory_symlink(t.Fs(u"elsewhere"), t.Fs(c.link));
    ASSERT_EQ(lchown(ToNativePath(t / c.link).c_str(), c.owner, c.owner), 0);
    EXPECT_EQ(ForceDirectories(t / c.link + u"/a/b"), c.entered);
    EXPECT_EQ(DirectoryExists(t / u"elsewhere/a/b"), c.entered);
    EXPECT_TRUE(fs::is_symlink(t.Fs(c.link)));
  }
}

TEST(Files, ForceDirectoriesCreatesTheWholeChain) {
  TempDir t;
  EXPECT_TRUE(ForceDirectories(t / u"a/b/c"));
  EXPECT_TRUE(DirectoryExists(t / u"a/b/c"));
  EXPECT_TRUE(ForceDirectories(t / u"a/b/c"));   // already there
  EXPECT_TRUE(ForceDirectories(t / u"a/x//y/")); // doubled and trailing delimiters
  EXPECT_TRUE(DirectoryExists(t / u"a/x/y"));
  UString deep = t / u"deep";
  for (int i = 0; i < 300; ++i)
    deep += u"/d";
  EXPECT_TRUE(ForceDirectories(deep)); // many levels made at once
  EXPECT_TRUE(DirectoryExists(deep));

  t.Write(u"f", "x");
  EXPECT_FALSE(ForceDirectories(t / u"f"));     // a file stands there
  EXPECT_FALSE(ForceDirectories(t / u"f/sub")); // and above
  EXPECT_FALSE(DirectoryExists(t / u"f/sub"));
}

TEST(Files, ForceDirectoriesTakesShortRelativeNames) {
  TempDir t;
  CurrentDirGuard guard;
  ChDir(t.Path());
  EXPECT_TRUE(ForceDirectories(u"t"));
  EXPECT_TRUE(ForceDirectories(u"t/u"));
  EXPECT_TRUE(DirectoryExists(t / u"t/u"));
}

TEST(Files, ForceDirectoriesOfNothingRaises) {
  try {
    ForceDirectories(u"");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Unable to create directory");
  }
}

// A target still to be made is judged by the nearest folder above it that exists.
TEST(Files, InMemoryFileSystemOfAFolderStillToBeMade) {
  struct statfs shm;
  if (statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC)
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  sys::testing::TempDir disk;
  struct statfs here;
  ASSERT_EQ(statfs(sys::ToNativePath(disk.Path()).c_str(), &here), 0);
  const struct {
    sys::UString path;
    bool inMemory;
  } cases[] = {
      {u"/dev/shm", true},
      {u"/dev/shm/kv-missing-" + sys::IntToStr(getpid()) + u"/a/b/", true},
      {disk.Path() + u"/missing/a", here.f_type == TMPFS_MAGIC},
      {u"/proc/self", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sys::InMemoryFileSystem(c.path), c.inMemory) << sys::ToUtf8(c.path);
}

TEST(Files, ChDirMovesTheCurrentFolder) {
  TempDir t;
  fs::create_directory(t.Fs(u"sub"));
  CurrentDirGuard guard;
  ChDir(t / u"sub");
  EXPECT_EQ(GetCurrentDir(), FromNativePath(fs::canonical(t.Fs(u"sub")).native()));
  ChDir(u"..");
  EXPECT_EQ(GetCurrentDir(), FromNativePath(fs::canonical(t.Fs()).native()));
}

TEST(Files, ChDirFailureRaisesTheSystemMessage) {
  TempDir t;
  t.Write(u"file", "x");
  CurrentDirGuard guard;
  const UString before = GetCurrentDir();
  struct Row {
    UString path;
    int error;
  } rows[] = {
      {t / u"missing", ENOENT},
      {t / u"file", ENOTDIR},
      {UString(), ENOENT},
      {t.Path() + UString(1, u'\0'), ENOENT},
  };
  for (const Row& r : rows) {
    try {
      ChDir(r.path);
      ADD_FAILURE() << "no error for " << ToUtf8(r.path);
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), r.error) << ToUtf8(r.path);
      EXPECT_EQ(e.Message(), SysErrorMessage(r.error));
    }
    EXPECT_EQ(GetCurrentDir(), before);
  }
}

TEST(Files, WriteTimeToTheTick) {
  TempDir t;
  t.Write(u"f", "x", kBaseFileTime + 1234567); // a fraction of a second, to 100 ns
  EXPECT_EQ(FileWriteTime(t / u"f"), kBaseFileTime + 1234567);
  fs::create_symlink(t.Fs(u"f"), t.Fs(u"link"));
  EXPECT_EQ(FileWriteTime(t / u"link"), kBaseFileTime + 1234567);
  EXPECT_EQ(FileWriteTime(t / u"missing"), std::nullopt);

  // Before 1970 the seconds are negative; the ticks still count up from 1601.
  const uint64_t epoch1970 = 116444736000000000ULL;
  t.Write(u"old", "x", epoch1970 - kSecond / 2);
  EXPECT_EQ(FileWriteTime(t / u"old"), epoch1970 - kSecond / 2);
}

TEST(Files, FileTimeFromTimespecKeepsOrderAtTheEdges) {
  const uint64_t epoch1970 = 116444736000000000ULL;
  struct Row {
    int64_t sec;
    long nsec;
    uint64_t ticks;
  } rows[] = {
      {0, 0, epoch1970},
      {0, 999999999, epoch1970 + 9999999},
      {-1, 500000000, epoch1970 - 5000000},
      {-11644473600, 0, 0}, // 1601-01-01
      {-11644473601, 0, 0}, // before 1601
      {INT64_MIN / 2, 0, 0},
      {INT64_MAX / 2, 0, uint64_t(INT64_MAX)},
  };
  for (const Row& r : rows) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(r.sec);
    ts.tv_nsec = r.nsec;
    EXPECT_EQ(FileTimeFromTimespec(ts), r.ticks) << r.sec << "." << r.nsec;
  }
}

TEST(Files, LocalTimeUsesTheCurrentOffsetForEveryDate) {
  const uint64_t hour = 3600 * kSecond;
  {
    TimeZoneGuard tz("UTC0");
    EXPECT_EQ(FileTimeToLocalFileTime(kBaseFileTime), kBaseFileTime);
  }
  {
    TimeZoneGuard tz("<+03>-3");
    EXPECT_EQ(FileTimeToLocalFileTime(kBaseFileTime), kBaseFileTime + 3 * hour);
    EXPECT_EQ(FileTimeToLocalFileTime(hour), 4 * hour);
  }
  {
    TimeZoneGuard tz("<-05>5");
    EXPECT_EQ(FileTimeToLocalFileTime(kBaseFileTime), kBaseFileTime - 5 * hour);
    EXPECT_EQ(FileTimeToLocalFileTime(hour), 0u); // no time before 1601
  }
  {
    // A summer and a winter date move by the same offset, so their distance stays.
    TimeZoneGuard tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const uint64_t summer = kBaseFileTime;                   // June
    const uint64_t winter = kBaseFileTime + 180 * 24 * hour; // December
    EXPECT_EQ(FileTimeToLocalFileTime(winter) - FileTimeToLocalFileTime(summer), winter - summer);
    const uint64_t shift = FileTimeToLocalFileTime(summer) - summer;
    EXPECT_TRUE(shift == hour || shift == 2 * hour) << shift;
  }
}

// The rules themselves are tested in paths_test.cpp.
TEST(Files, NativePathStyleIsPosix) {
  EXPECT_EQ(kNativePathStyle, PathStyle::posix);
  EXPECT_EQ(PathDelim, u'/');
  EXPECT_EQ(ExtractFileName(u"a\\b"), u"a\\b");
  EXPECT_EQ(SettingsFileName(u"/opt/KestrovaVers"), u"/opt/KestrovaVers.ini");
}

TEST(Files, ComputerNameIsAnUpperCaseShortName) {
  const UString name = ComputerName();
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string h = host;
  ASSERT_FALSE(h.empty());
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name.find(u'.'), UString::npos);
  for (char16_t c : name)
    EXPECT_FALSE(c >= u'a' && c <= u'z') << ToUtf8(name);
  // The start of the host name, before any domain.
  EXPECT_EQ(UpperCase(FromUtf8(h.substr(0, name.size()))), name);
}

} // namespace
} // namespace sys
