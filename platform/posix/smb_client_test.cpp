// The SMB client against the fake helper of platform/testing, which serves a local folder:
// what it finds, reads and copies must be what the same folder gives when read here.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/application.h"
#include "platform/copy_file.h"
#include "platform/dir_walk.h"
#include "platform/exceptions.h"
#include "platform/file_id.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/posix/smb_pool.h"
#include "platform/posix/smb_seam.h"
#include "platform/read_file.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sys::UString;
using sys::testing::kBaseFileTime;
using sys::testing::kSecond;
using sys::testing::TempDir;

const std::string kFakeHelper =
    fs::path(__FILE__).parent_path().parent_path() / "testing" / "fake_smb_helper.py";
// A server whose "//server/share" stands nowhere here.
constexpr char16_t kShare[] = u"//kv-fake-server/share";

class Smb : public ::testing::Test {
protected:
  void SetUp() override {
    cwd = fs::current_path();
    sys::smb::seam::Reset();
    setenv("KESTROVAVERS_SMB_HELPER", kFakeHelper.c_str(), 1);
    setenv("FAKE_SMB_ROOT", root.Path() == u"" ? "" : sys::ToUtf8(root.Path()).c_str(), 1);
    setenv("FAKE_SMB_LOG", sys::ToUtf8(root / u"requests.log").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name :
         {"KESTROVAVERS_SMB_HELPER", "FAKE_SMB_ROOT", "FAKE_SMB_LOG", "FAKE_SMB_HANG",
          "FAKE_SMB_DIE_READ", "FAKE_SMB_CHANGE", "FAKE_SMB_CHUNK", "FAKE_SMB_DELAY_MS",
          "FAKE_SMB_ROOT_TIMEOUT", "FAKE_SMB_VERSION", "FAKE_SMB_START_MS", "FAKE_SMB_RTT_US",
          "FAKE_SMB_SLOW_FIRST_MS", "FAKE_SMB_SLOW_FIRST", "KESTROVAVERS_SMB_CONNECTIONS"})
      unsetenv(name);
    sys::smb::seam::silenceMs = 30'000;
    sys::smb::seam::Reset();
    fs::current_path(cwd);
  }
  // A file on the share, and where it lies here.
  void Put(std::u16string_view relative, const std::string& content, uint64_t time) {
    root.Write(UString(u"kv-fake-server/share/") + UString(relative), content, time);
  }
  UString Local(std::u16string_view relative) const {
    return root / (UString(u"kv-fake-server/share/") + UString(relative));
  }
  // The requests the helpers were sent, as "TYPE path", and how many helpers there were.
  std::vector<std::string> Requests(size_t* helpers = nullptr) const {
    std::ifstream in(root.Fs(u"requests.log"));
    std::vector<std::string> out;
    std::set<std::string> pids;
    for (std::string pid, type, path; in >> pid >> type && std::getline(in, path);) {
      pids.insert(pid);
      out.push_back(type + path);
    }
    if (helpers)
      *helpers = pids.size();
    return out;
  }

  // The requests after the first `before`, without the hellos and the look-ups of the share by
  // which helpers started beside the requests connect.
  std::vector<std::string> Asked(size_t before) const {
    std::vector<std::string> requests = Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    std::erase_if(requests, [](const std::string& r) {
      return r[0] == 'H' || r == "S smb://kv-fake-server/share/";
    });
    return requests;
  }

  // A run afresh of `threads` threads, each asking `rounds` times about its own file f<t>.txt of
  // the share; how many asks came true, and how many helpers served them.
  struct Served {
    int found;
    size_t helpers;
  };
  Served Serve(int threads, int rounds, const std::function<int(const UString&)>& ask) {
    sys::smb::seam::Reset();
    fs::remove(root.Fs(u"requests.log"));
    std::vector<std::thread> running;
    std::atomic<int> found{0};
    for (int t = 0; t < threads; ++t)
      running.emplace_back([&, t] {
        for (int round = 0; round < rounds; ++round)
          found += ask(UString(kShare) + u"/f" + sys::IntToStr(t) + u".txt");
      });
    for (std::thread& t : running)
      t.join();
    size_t helpers = 0;
    Requests(&helpers);
    return {found, helpers};
  }

  TempDir root;
  fs::path cwd;
};

struct Found {
  UString name;
  int attr;
  uint64_t time;
  int64_t size;
  bool operator==(const Found&) const = default;
};

std::vector<Found> FindAll(const UString& pattern, int attr) {
  std::vector<Found> out;
  sys::TSearchRec rec;
  for (int r = sys::FindFirst(pattern, attr, rec); r == 0; r = sys::FindNext(rec))
    out.push_back({rec.Name, rec.Attr, rec.Time, rec.Size});
  sys::FindClose(rec);
  std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  return out;
}

std::vector<Found> Walk(const UString& folder, sys::TFolderReadAhead* ahead) {
  std::vector<Found> out;
  sys::TFolderSearch search(folder, ahead);
  sys::TFolderEntry e;
  while (search.FindNext(sys::faDirectory, e)) {
    if (e.Name == u"." || e.Name == u"..")
      continue; // a folder's own entries, which a share's listing leaves out
    out.push_back({e.Name, e.Attr, e.Time, 0});
    if (e.Attr & sys::faDirectory)
      for (Found& f : Walk(folder + u"/" + e.Name, ahead)) {
        f.name = e.Name + u"/" + f.name;
        out.push_back(f);
      }
  }
  std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  return out;
}

// Without the folder's own entries, which a share's listing leaves out.
std::vector<Found> WithoutDots(std::vector<Found> found) {
  std::erase_if(found, [](const Found& f) { return f.name == u"." || f.name == u".."; });
  return found;
}

TEST_F(Smb, FindsWhatTheFolderHoldsAsItWouldHere) {
  const uint64_t t = kBaseFileTime + 1234567; // not a whole second: passed on exactly
  Put(u"vers/a.dll", "a", t);
  Put(u"vers/B.DLL", "bb", t + kSecond);
  Put(u"vers/.hidden.dll", "h", t);
  Put(u"vers/c.txt", "c", t);
  Put(u"vers/PC1-x.cfg", "cfg", t);
  Put(u"vers/sub/d.dll", "d", t);
  Put(u"vers/sub/deeper/e.txt", "e", t);
  chmod(sys::ToUtf8(Local(u"vers/c.txt")).c_str(), 0444);
  const UString vers = UString(kShare) + u"/vers";

  for (const char16_t* mask : {u"/*.dll", u"/*PC1*.cfg", u"/*", u"/a.dll", u"/sub", u"/none*"})
    for (int attr : {0, sys::faDirectory, sys::faAnyFile})
      EXPECT_EQ(FindAll(vers + mask, attr), WithoutDots(FindAll(Local(u"vers") + mask, attr)))
          << sys::ToUtf8(mask) << " " << attr;
  EXPECT_EQ(FindAll(vers + u"/*.dll", 0).size(), 2u);
  // The same share written the Windows way, and a name looked up from a current SMB folder
  // (the copy phase's mask entries).
  EXPECT_EQ(FindAll(u"\\\\kv-fake-server\\share\\vers\\*.dll", 0), FindAll(vers + u"/*.dll", 0));
  sys::ChDir(vers);
  EXPECT_EQ(sys::GetCurrentDir(), vers);
  EXPECT_EQ(FindAll(u"*.txt", 0), FindAll(Local(u"vers/*.txt"), 0));
  EXPECT_TRUE(sys::FileExists(u"sub/d.dll"));
  sys::ChDir(root.Path());
  EXPECT_EQ(sys::GetCurrentDir(), root.Path());
  EXPECT_FALSE(sys::FileExists(u"sub/d.dll"));
  EXPECT_THROW(sys::ChDir(vers + u"/none"), sys::EInOutError);
  EXPECT_THROW(sys::ChDir(vers + u"/a.dll"), sys::EInOutError);

  for (const char16_t* name : {u"/a.dll", u"/sub", u"/none", u"/.hidden.dll"}) {
    EXPECT_EQ(sys::FileExists(vers + name), sys::FileExists(Local(u"vers") + name));
    EXPECT_EQ(sys::DirectoryExists(vers + name), sys::DirectoryExists(Local(u"vers") + name));
    EXPECT_EQ(sys::ExistingFileWriteTime(vers + name),
              sys::ExistingFileWriteTime(Local(u"vers") + name));
  }
  EXPECT_EQ(*sys::ExistingFileWriteTime(vers + u"/a.dll"), t);
  EXPECT_FALSE(sys::FileIdOf(vers));

  // The mirroring's walk, read ahead on worker threads: one listing per folder.
  std::vector<Found> here = Walk(Local(u"vers"), nullptr);
  for (Found& f : here)
    if (f.attr & sys::faDirectory)
      f.time = 0; // the walk gives no time for a local folder
  const size_t before = Requests().size();
  std::vector<Found> there;
  {
    sys::TFolderReadAhead ahead;
    there = Walk(vers, &ahead);
  }
  for (Found& f : there)
    if (f.attr & sys::faDirectory)
      f.time = 0;
  EXPECT_EQ(there, here);
  std::vector<std::string> requests = Asked(before);
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{"L smb://kv-fake-server/share/vers",
                                                "L smb://kv-fake-server/share/vers/sub",
                                                "L smb://kv-fake-server/share/vers/sub/deeper"}));
  sys::TFolderSearch sub(vers + u"/sub");
  sys::TFolderEntry e;
  ASSERT_TRUE(sub.Find(u"deeper", e));
  EXPECT_EQ(e.Attr, sys::faDirectory);
  EXPECT_FALSE(sub.Find(u"none", e));
}

// Names asked together: several of one folder are answered by its listing, as a look-up each
// would, and what it cannot answer alike (another case, a name not there) by a look-up after it;
// a name alone in its folder by a look-up. A local path among them leaves all to the caller;
// with its budget spent, no request begins after the first answer.
TEST_F(Smb, NamesAskedTogetherAreAnsweredByListingsAndLookUps) {
  const uint64_t t = kBaseFileTime + 1234567;
  Put(u"vers/a.dll", "a", t);
  Put(u"vers/b.dll", "b", t + kSecond);
  Put(u"vers/.c.dll", "c", t + 2 * kSecond);
  Put(u"vers/sub/d.dll", "d", t);
  Put(u"lone/e.dll", "e", t);
  root.Write(u"here/f.dll", "f", t);
  const std::vector<std::u16string> names = {u"lone/e.dll",  u"vers/a.dll",  u"vers/b.dll",
                                             u"vers/.c.dll", u"vers/sub",    u"vers/A.DLL",
                                             u"vers/none",   u"vers/./b.dll"};
  std::vector<UString> paths;
  for (const std::u16string& name : names)
    paths.push_back(UString(kShare) + u"/" + name);
  const auto answered = [](const sys::TWriteTimesAhead& ahead) {
    std::set<size_t> indexes;
    for (const auto& [i, time, asked] : ahead.times)
      indexes.insert(i);
    return indexes;
  };

  size_t before = Requests().size();
  const sys::TWriteTimesAhead all = sys::WriteTimesAhead(paths, std::chrono::minutes(1));
  std::vector<std::string> requests = Asked(before);
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{"L smb://kv-fake-server/share/vers",
                                                "S smb://kv-fake-server/share/lone/e.dll",
                                                "S smb://kv-fake-server/share/vers/A.DLL",
                                                "S smb://kv-fake-server/share/vers/none"}));
  EXPECT_TRUE(all.together);
  EXPECT_EQ(answered(all), (std::set<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (const auto& [i, time, asked] : all.times)
    EXPECT_EQ(time, sys::ExistingFileWriteTime(paths[i])) << sys::ToUtf8(names[i]);

  // No budget: only the requests begun before the first answer, on the threads there are.
  std::vector<UString> many;
  for (int i = 0; i < 40; ++i) {
    Put(u"d" + sys::IntToStr(i) + u"/f.txt", "x", t);
    many.push_back(UString(kShare) + u"/d" + sys::IntToStr(i) + u"/f.txt");
  }
  const std::set<size_t> first = answered(sys::WriteTimesAhead(many, std::chrono::seconds(0)));
  EXPECT_TRUE(first.count(0));
  EXPECT_LE(first.size(), sys::smb::kMostReadingHelpers);

  paths.push_back(root / u"here/f.dll");
  before = Requests().size();
  const sys::TWriteTimesAhead mixed = sys::WriteTimesAhead(paths, std::chrono::minutes(1));
  EXPECT_FALSE(mixed.together);
  EXPECT_TRUE(mixed.times.empty());
  EXPECT_TRUE(Asked(before).empty());
}

TEST_F(Smb, AMountedShareIsReadHere) {
  // A temporary folder stands for a share mounted in its own place, "//tmp/kvtest-...": no
  // helper is asked for it.
  setenv("KESTROVAVERS_SMB_HELPER", "/nonexistent/helper", 1);
  root.Write(u"mounted/f.txt", "x");
  const UString mounted = u"/" + root.Path() + u"/mounted/f.txt";
  ASSERT_EQ(mounted.substr(0, 6), u"//tmp/");
  EXPECT_TRUE(sys::FileExists(mounted));
  EXPECT_EQ(sys::ReadWholeFile(mounted), "x");
}

TEST_F(Smb, ReadsAndCopiesWholeFilesWithTheirTimes) {
  std::string data(3 * 65536 + 123, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 + i / 300);
  const uint64_t t = kBaseFileTime - 3600 * kSecond + 9876543;
  Put(u"big.bin", data, t);
  Put(u"VersAction.ini", "[VERSSETUP]\n", t);
  EXPECT_EQ(sys::ReadWholeFile(UString(kShare) + u"/VersAction.ini"), "[VERSSETUP]\n");
  EXPECT_EQ(sys::ReadWholeFile(UString(kShare) + u"/big.bin"), data);

  root.Write(u"local/big.bin", "old", kBaseFileTime);
  ASSERT_TRUE(sys::CopyFileReplacing(UString(kShare) + u"/big.bin", root / u"local/big.bin"));
  EXPECT_EQ(root.Read(u"local/big.bin"), data);
  EXPECT_EQ(sys::ExistingFileWriteTime(root / u"local/big.bin"), t);
  struct stat st;
  ASSERT_EQ(stat(sys::ToUtf8(root / u"local/big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0100, 0100u) << "executable, as a mount shows it";
  // A folder is no file to copy, nor to read.
  EXPECT_FALSE(sys::CopyFileReplacing(UString(kShare), root / u"local/x"));
  EXPECT_THROW(sys::ReadWholeFile(UString(kShare)), sys::EFOpenError);
}

// A file that a listing found is read as listed, which spares the server a look-up before its
// data; only where the helper speaks version 2, and only a small file.
TEST_F(Smb, CopiesOfListedFilesAreReadAsListedWhereTheHelperCan) {
  const uint64_t t = kBaseFileTime - 3600 * kSecond;
  const std::string large((64 << 10) + 1, 'L');
  struct Case {
    const char* version;
    const char* small; // how the listed small file is asked for
  };
  for (const Case& c : {Case{"2", "P "}, Case{"1", "R "}}) {
    sys::smb::seam::Reset();
    setenv("FAKE_SMB_VERSION", c.version, 1);
    Put(u"dir/small.txt", "small", t);
    Put(u"dir/large.bin", large, t);
    Put(u"other/unlisted.txt", "unlisted", t);
    const size_t before = Requests().size();
    EXPECT_EQ(FindAll(UString(kShare) + u"/dir/*", 0).size(), 2u);
    fs::create_directories(root.Fs(u"local"));
    for (const char16_t* name : {u"dir/small.txt", u"dir/large.bin", u"other/unlisted.txt"})
      ASSERT_TRUE(sys::CopyFileReplacing(UString(kShare) + u"/" + name,
                                         root / u"local/" + fs::path(name).filename().u16string()))
          << sys::ToUtf8(name);
    EXPECT_EQ(root.Read(u"local/small.txt"), "small");
    EXPECT_EQ(root.Read(u"local/large.bin"), large);
    EXPECT_EQ(root.Read(u"local/unlisted.txt"), "unlisted");
    EXPECT_EQ(sys::ExistingFileWriteTime(root / u"local/small.txt"), t);
    const std::string share = "smb://kv-fake-server/share/";
    EXPECT_EQ(Asked(before),
              (std::vector<std::string>{"L " + share + "dir", c.small + share + "dir/small.txt",
                                        "R " + share + "dir/large.bin",
                                        "R " + share + "other/unlisted.txt"}))
        << "version " << c.version;
  }
}

// The ways a read can go wrong: the copy installs nothing, and the old file stays whole.
TEST_F(Smb, AReadThatFailsInstallsNothing) {
  struct Case {
    const char* variable;
    int error;
  };
  for (const Case& c : {Case{"FAKE_SMB_CHANGE", EAGAIN}, Case{"FAKE_SMB_DIE_READ", EIO}}) {
    sys::smb::seam::Reset();
    setenv("FAKE_SMB_CHUNK", "1000", 1);
    setenv(c.variable, "1", 1);
    Put(u"f.bin", std::string(5000, 'n'), kBaseFileTime + kSecond);
    root.Write(u"local/f.bin", "old", kBaseFileTime);
    errno = 0;
    EXPECT_FALSE(sys::CopyFileReplacing(UString(kShare) + u"/f.bin", root / u"local/f.bin"))
        << c.variable;
    EXPECT_EQ(errno, c.error) << c.variable;
    EXPECT_EQ(root.Read(u"local/f.bin"), "old") << c.variable;
    EXPECT_EQ(std::distance(fs::directory_iterator(root.Fs(u"local")), {}), 1) << "no temporary";
    unsetenv(c.variable);
    // A helper that died is replaced at the next request.
    EXPECT_TRUE(sys::FileExists(UString(kShare) + u"/f.bin")) << c.variable;
  }
}

TEST_F(Smb, AHelperThatHangsIsBoundedAndItsServerNotAskedAgain) {
  sys::smb::seam::silenceMs = 1000; // long enough for the helpers' start on a busy machine
  setenv("FAKE_SMB_HANG", "S", 1);
  Put(u"f.txt", "x", kBaseFileTime);
  sys::testing::TestApplication app;
  sys::Application->Log().Open(root / u"run.log");
  const auto start = std::chrono::steady_clock::now();
  errno = 0;
  EXPECT_FALSE(sys::FileExists(UString(kShare) + u"/f.txt"));
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_FALSE(sys::ExistingFileWriteTime(UString(kShare) + u"/f.txt"));
  EXPECT_THROW(sys::ChDir(UString(kShare)), sys::EInOutError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The one request that hung; the helpers started beside its own only connected.
  EXPECT_EQ(Asked(0), std::vector<std::string>{"S smb://kv-fake-server/share/f.txt"});
  size_t helpers = 0;
  Requests(&helpers);
  EXPECT_LE(helpers, 4u);
  const std::string log = root.Read(u"run.log");
  EXPECT_NE(log.find("SMB: //kv-fake-server not reached (Connection timed out), not asked again"),
            std::string::npos)
      << log;
}

// Helpers started beside the requests may end while the run ends and its log is gone: what
// they find is written by a request's own thread, once. Requests from several threads, each
// waiting for the last, keep one helper busy until a second pays.
TEST_F(Smb, AServerThatHelpersStartedBesideFindUnreachableIsLoggedOnce) {
  setenv("FAKE_SMB_ROOT_TIMEOUT", "1", 1);
  setenv("FAKE_SMB_DELAY_MS", "20", 1);
  Put(u"f.txt", "x", kBaseFileTime);
  sys::testing::TestApplication app;
  sys::Application->Log().Open(root / u"run.log");
  const UString file = UString(kShare) + u"/f.txt";
  const std::string notReached = "SMB: //kv-fake-server not reached (Connection timed out)";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> threads;
  std::atomic<int> ended{0}, timedOut{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      bool exists = true;
      while (exists && std::chrono::steady_clock::now() < until) {
        errno = 0;
        exists = sys::FileExists(file);
      }
      ended += !exists;
      timedOut += errno == ETIMEDOUT;
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(ended, 8);
  EXPECT_EQ(timedOut, 8);
  EXPECT_FALSE(sys::FileExists(file));
  const std::string log = root.Read(u"run.log");
  const size_t at = log.find(notReached);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(notReached, at + 1), std::string::npos) << log;
}

TEST_F(Smb, WithoutAHelperASharePathIsUnreachableAndTheLogSaysWhyOnce) {
  setenv("KESTROVAVERS_SMB_HELPER", "/nonexistent/kestrovavers-smb", 1);
  Put(u"VersAction.ini", "x", kBaseFileTime);
  sys::testing::TestApplication app;
  sys::Application->Log().Open(root / u"run.log");
  const UString action = UString(kShare) + u"/VersAction.ini";
  EXPECT_FALSE(sys::FileExists(action));
  EXPECT_FALSE(sys::DirectoryExists(UString(kShare)));
  EXPECT_EQ(FindAll(UString(kShare) + u"/*", 0).size(), 0u);
  EXPECT_THROW(sys::ChDir(UString(kShare)), sys::EInOutError);
  try {
    sys::ReadWholeFile(action);
    ADD_FAILURE() << "read";
  } catch (const sys::EFOpenError& e) {
    const UString prefix = u"Cannot open file \"" + action + u"\". ";
    EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix);
  }
  std::istringstream log(root.Read(u"run.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("SMB: //kv-fake-server/... cannot be read: the SMB helper "
                          "/nonexistent/kestrovavers-smb"),
            std::string::npos)
      << lines[0];
}

TEST_F(Smb, TheCredentialsFileIsNamedInTheHello) {
  Put(u"f.txt", "x", kBaseFileTime);
  root.Write(u"app/KestrovaVers.ini", "[SMB]\nCREDENTIALS=/etc/kv-smb-credentials\n");
  struct Case {
    const char* variable; // KESTROVAVERS_SMB_CREDENTIALS
    bool settings;        // started beside the settings file above
    std::string hello;
  };
  for (const Case& c : {Case{nullptr, true, "H /etc/kv-smb-credentials"},
                        Case{"/home/u/.smb", true, "H /home/u/.smb"}, Case{nullptr, false, "H "},
                        Case{"", true, "H /etc/kv-smb-credentials"}}) {
    sys::smb::seam::Reset();
    fs::remove(root.Fs(u"requests.log"));
    if (c.variable)
      setenv("KESTROVAVERS_SMB_CREDENTIALS", c.variable, 1);
    // With an argument, as the settings file is read for this whatever the program was given.
    sys::testing::TestApplication app(c.settings ? root / u"app/KestrovaVers" : u"/nowhere/kv",
                                      {u"action.ini"});
    EXPECT_TRUE(sys::FileExists(UString(kShare) + u"/f.txt"));
    EXPECT_EQ(Requests().at(0), c.hello);
    unsetenv("KESTROVAVERS_SMB_CREDENTIALS");
  }
}

// Four helpers a server for look-ups at most; reads of files widen beyond them only where the run
// shows that more pay, up to twelve: a short burst of reads stays on four. A helper's start
// costs what a connection's set-up does, not only the start of the fake's interpreter, which
// differs from one machine to the next.
TEST_F(Smb, AtMostFourHelpersForLookUpsAndMoreForReadsOnlyWhereTheyPay) {
  setenv("FAKE_SMB_DELAY_MS", "20", 1);
  setenv("FAKE_SMB_START_MS", "300", 1);
  for (int i = 0; i < 16; ++i)
    Put(u"f" + sys::IntToStr(i) + u".txt", "x", kBaseFileTime);
  const auto exists = [](const UString& path) { return sys::FileExists(path); };
  const auto read = [](const UString& path) { return sys::ReadWholeFile(path) == "x"; };
  const struct {
    const char* name;
    std::function<bool(const UString&)> ask;
    int threads, rounds;
    size_t fewest, most;
  } cases[] = {
      {"many look-ups", exists, 8, 40, 2, 4},
      {"a burst of reads", read, 16, 3, 1, 4},
      {"many reads", read, 16, 30, 5, 12},
  };
  for (const auto& c : cases) {
    const Served served = Serve(c.threads, c.rounds, c.ask);
    EXPECT_EQ(served.found, c.threads * c.rounds) << c.name;
    EXPECT_GE(served.helpers, c.fewest) << c.name;
    EXPECT_LE(served.helpers, c.most) << c.name;
  }
}

// Helpers beyond the first start only where the link, not the server, makes the answers' wait:
// answers of 20 ms are about their round trips on a link of 10 ms, but far beyond them on one
// of 0.2 ms, where the server is slow (a fleet loads it) and more connections would only queue
// there. A helper that cannot tell the link (0, or of version 2) paces as before. A far server
// that was slow at first (its first answer 600 ms late) is forgotten as slow once its answers
// keep within the wire's bound, and the run widens then.
TEST_F(Smb, HelpersBeyondTheFirstStartOnlyWhereTheWireMakesTheWait) {
  setenv("FAKE_SMB_DELAY_MS", "20", 1);
  for (int i = 0; i < 8; ++i)
    Put(u"f" + sys::IntToStr(i) + u".txt", "x", kBaseFileTime);
  const struct {
    const char* name;
    const char* rtt;       // FAKE_SMB_RTT_US
    const char* version;   // FAKE_SMB_VERSION
    const char* slowFirst; // FAKE_SMB_SLOW_FIRST_MS
    size_t fewest, most;
  } cases[] = {
      {"a far link", "10000", "3", "0", 2, 12},
      {"a busy server", "200", "3", "0", 1, 1},
      {"a link not told", "0", "3", "0", 2, 12},
      {"a helper of version 2", "200", "2", "0", 2, 12},
      {"a far link, its server slow at first", "10000", "3", "600", 4, 12},
  };
  int run = 0;
  for (const auto& c : cases) {
    setenv("FAKE_SMB_RTT_US", c.rtt, 1);
    setenv("FAKE_SMB_VERSION", c.version, 1);
    setenv("FAKE_SMB_SLOW_FIRST_MS", c.slowFirst, 1);
    setenv("FAKE_SMB_SLOW_FIRST", root.Fs(u"slow-" + sys::IntToStr(run++)).c_str(), 1);
    const Served served = Serve(8, 6, [](const UString& file) {
      return int(sys::FileExists(file)) + int(sys::ReadWholeFile(file) == "x");
    });
    EXPECT_EQ(served.found, 8 * 6 * 2) << c.name;
    EXPECT_GE(served.helpers, c.fewest) << c.name;
    EXPECT_LE(served.helpers, c.most) << c.name;
  }
}

// Look-ups widen beyond four, as reads do, only where the link is told and the wire measured to
// be the bound: many names on a far server then wait on it side by side. So do names asked
// together, one in each folder, which tell the pool at once how many are to come.
TEST_F(Smb, LookUpsWidenBeyondFourOnlyWhereTheWireIsMeasuredToBeTheBound) {
  setenv("FAKE_SMB_DELAY_MS", "20", 1);
  for (int i = 0; i < 16; ++i)
    Put(u"f" + sys::IntToStr(i) + u".txt", "x", kBaseFileTime);
  std::vector<UString> paths;
  for (int i = 0; i < 120; ++i) {
    Put(u"d" + sys::IntToStr(i) + u"/f.txt", "x", kBaseFileTime);
    paths.push_back(UString(kShare) + u"/d" + sys::IntToStr(i) + u"/f.txt");
  }
  const auto oneByOne = [this] {
    const Served served =
        Serve(16, 20, [](const UString& file) { return int(sys::FileExists(file)); });
    EXPECT_EQ(served.found, 16 * 20);
    return served.helpers;
  };
  const auto together = [&] {
    sys::smb::seam::Reset();
    fs::remove(root.Fs(u"requests.log"));
    EXPECT_EQ(sys::WriteTimesAhead(paths, std::chrono::minutes(1)).times.size(), paths.size());
    size_t helpers = 0;
    Requests(&helpers);
    return helpers;
  };
  const struct {
    const char* rtt; // FAKE_SMB_RTT_US
    size_t fewest, most;
  } cases[] = {{"10000", 5, 12}, {"0", 1, 4}};
  for (const auto& c : cases) {
    setenv("FAKE_SMB_RTT_US", c.rtt, 1);
    for (const std::function<size_t()>& ask :
         {std::function<size_t()>(oneByOne), std::function<size_t()>(together)}) {
      const size_t helpers = ask();
      EXPECT_GE(helpers, c.fewest) << c.rtt;
      EXPECT_LE(helpers, c.most) << c.rtt;
    }
  }
}

// Two names of one folder cost 6 round trips looked up and 4 listed, but a listing costs the
// server a look-at for each entry: so they are listed only once answers have measured the wire
// to be the bound.
TEST_F(Smb, TwoNamesOfAFolderAreListedWhereTheWireIsMeasuredToBeTheBound) {
  Put(u"two/a.dll", "a", kBaseFileTime);
  Put(u"two/b.dll", "b", kBaseFileTime);
  const std::vector<UString> paths = {UString(kShare) + u"/two/a.dll",
                                      UString(kShare) + u"/two/b.dll"};
  const struct {
    const char* rtt; // FAKE_SMB_RTT_US
    std::vector<std::string> asked;
  } cases[] = {
      {"10000", {"L smb://kv-fake-server/share/two"}},
      {"0", {"S smb://kv-fake-server/share/two/a.dll", "S smb://kv-fake-server/share/two/b.dll"}},
  };
  for (const auto& c : cases) {
    setenv("FAKE_SMB_RTT_US", c.rtt, 1);
    sys::smb::seam::Reset();
    ASSERT_TRUE(sys::DirectoryExists(UString(kShare) + u"/two")); // a first answer
    const size_t before = Requests().size();
    const sys::TWriteTimesAhead ahead = sys::WriteTimesAhead(paths, std::chrono::minutes(1));
    EXPECT_EQ(ahead.times.size(), 2u) << c.rtt;
    EXPECT_EQ(Asked(before), c.asked) << c.rtt;
  }
}

// A fleet's administrator caps the connections a server: in the settings file, or in the
// environment, which wins; a value out of range is as if none were set.
TEST_F(Smb, TheConnectionsSettingCapsTheHelpersAServer) {
  setenv("FAKE_SMB_DELAY_MS", "20", 1);
  for (int i = 0; i < 8; ++i)
    Put(u"f" + sys::IntToStr(i) + u".txt", "x", kBaseFileTime);
  const struct {
    const char* settings; // CONNECTIONS=
    const char* variable; // KESTROVAVERS_SMB_CONNECTIONS
    size_t fewest, most;
  } cases[] = {
      {"1", nullptr, 1, 1},  {"1", "2", 2, 2},   {"3", "", 3, 3},
      {"0", nullptr, 4, 12}, {"1", "13", 4, 12}, {"many", nullptr, 4, 12},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.settings) + "/" + (c.variable ? c.variable : "-");
    sys::smb::seam::Reset();
    fs::remove(root.Fs(u"requests.log"));
    root.Write(u"app/KestrovaVers.ini", std::string("[SMB]\nCONNECTIONS=") + c.settings + "\n");
    if (c.variable)
      setenv("KESTROVAVERS_SMB_CONNECTIONS", c.variable, 1);
    sys::testing::TestApplication app(root / u"app/KestrovaVers", {u"action.ini"});
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 4; ++round) {
          const UString file = UString(kShare) + u"/f" + sys::IntToStr(t) + u".txt";
          found += sys::FileExists(file);
          found += sys::ReadWholeFile(file) == "x";
        }
      });
    for (std::thread& t : threads)
      t.join();
    unsetenv("KESTROVAVERS_SMB_CONNECTIONS");
    EXPECT_EQ(found, 8 * 4 * 2) << label;
    size_t helpers = 0;
    Requests(&helpers);
    EXPECT_GE(helpers, c.fewest) << label;
    EXPECT_LE(helpers, c.most) << label;
  }
}

} // namespace
