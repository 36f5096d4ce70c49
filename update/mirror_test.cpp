#include "ui/vers_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using sys::testing::kBaseFileTime;
using sys::testing::kSecond;
using sys::testing::TempDir;
using sys::testing::TestApplication;
using Log = std::vector<std::string>;

const sys::UString kDelim(1, sys::PathDelim);
const uint64_t kHour = 3600 * kSecond;

// A relative path as the mirroring writes it: "a/b" -> "\a\b" or "/a/b".
sys::UString Rel(std::u16string_view slashed) {
  sys::UString r = kDelim;
  for (char16_t c : slashed)
    r += c == u'/' ? sys::PathDelim : c;
  return r;
}

std::string Label(std::u16string_view slashed) {
  return "label " + sys::ToUtf8(u"Сравнение каталогов: " + Rel(slashed));
}

// The files below `root` in the order the system lists them, depth first, names that begin
// with "." passed over: the order the mirroring must keep, found here by other means.
void WalkOrder(const fs::path& root, const std::u16string& prefix,
               std::vector<std::u16string>& out) {
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    const std::u16string name = e.path().filename().u16string();
    if (name[0] == u'.')
      continue;
    if (e.is_directory() && !e.is_symlink())
      WalkOrder(e.path(), prefix + name + u"/", out);
    else if (e.is_regular_file())
      out.push_back(prefix + name);
  }
}

bool OnLinux() {
  return sys::PathDelim == u'/';
}

// A source tree src/ and a target tree dst/ below one temporary folder.
struct Mirror {
  TempDir dir;
  TestApplication t;
  TVersFm* form = t.app->CreateForm<TVersFm>();

  sys::UString Src() const { return dir / u"src"; }
  sys::UString Dst() const { return dir / u"dst"; }
  // One mirroring; what the window was told during it.
  Log Run() {
    t.rec.log.clear();
    form->SyncFolders(Src(), Dst());
    return t.rec.log;
  }
  std::vector<std::u16string> Order() const {
    std::vector<std::u16string> out;
    WalkOrder(dir.Fs(u"src"), u"", out);
    return out;
  }
  std::vector<sys::UString> Differences() {
    sys::TStringList DifList;
    form->CompareDirs(Src(), Dst(), DifList);
    return DifList.Strings();
  }
  uint64_t Time(std::u16string_view relative) const {
    return sys::FileWriteTime(dir / relative).value_or(0);
  }
};

// The labels of a run, in order.
std::vector<std::string> Labels(const Log& log) {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.rfind("label ", 0) == 0)
      out.push_back(e);
  return out;
}

TEST(FileTimeToHex, LowHalfThenHighHalfUpperCaseZeroPadded) {
  const struct {
    uint64_t time;
    const char16_t* stamp;
  } cases[] = {
      {0, u"0000000000000000"},
      {1, u"0000000100000000"},
      {0xFFFFFFFFULL, u"FFFFFFFF00000000"},
      {0x100000000ULL, u"0000000000000001"},
      {0x0123456789ABCDEFULL, u"89ABCDEF01234567"},
      {0x00000000000A00B0ULL, u"000A00B000000000"},
      {kBaseFileTime, u"7ECC600001D6430C"},
      {~0ULL, u"FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileTimeToHex(c.time), c.stamp) << c.time;
  // One tick apart, in either half, is another stamp.
  EXPECT_NE(FileTimeToHex(kBaseFileTime), FileTimeToHex(kBaseFileTime + 1));
  EXPECT_NE(FileTimeToHex(kBaseFileTime), FileTimeToHex(kBaseFileTime + (1ULL << 32)));
}

TEST(Mirror, CopiesWhatDiffersInEitherDirectionAndKeepsTheRest) {
  Mirror m;
  m.dir.Write(u"src/missing.txt", "new", kBaseFileTime);
  m.dir.Write(u"src/older.txt", "new", kBaseFileTime);
  m.dir.Write(u"dst/older.txt", "old", kBaseFileTime - kHour);
  m.dir.Write(u"src/newer.txt", "new", kBaseFileTime);
  m.dir.Write(u"dst/newer.txt", "old", kBaseFileTime + kHour);
  m.dir.Write(u"src/tick.txt", "new", kBaseFileTime);
  m.dir.Write(u"dst/tick.txt", "old", kBaseFileTime + 1); // 100 ns later
  m.dir.Write(u"src/equal.txt", "new", kBaseFileTime);
  m.dir.Write(u"dst/equal.txt", "old", kBaseFileTime); // contents are not compared
  m.dir.Write(u"src/a/b/deep.txt", "new", kBaseFileTime);
  m.dir.Write(u"dst/only.txt", "mine", kBaseFileTime);
  m.dir.Write(u"dst/only/inside.txt", "mine", kBaseFileTime);
  fs::create_directories(m.dir.Fs(u"src/empty/emptier"));

  m.Run();

  for (const char16_t* name :
       {u"missing.txt", u"older.txt", u"newer.txt", u"tick.txt", u"a/b/deep.txt"}) {
    const std::u16string target = u"dst/" + std::u16string(name);
    EXPECT_EQ(m.dir.Read(target), "new") << sys::ToUtf8(name);
    EXPECT_EQ(m.Time(target), kBaseFileTime) << sys::ToUtf8(name);
  }
  EXPECT_EQ(m.dir.Read(u"dst/equal.txt"), "old");
  EXPECT_EQ(m.dir.Read(u"dst/only.txt"), "mine");
  EXPECT_EQ(m.dir.Read(u"dst/only/inside.txt"), "mine");
  EXPECT_FALSE(m.dir.Exists(u"dst/empty")); // folders are made only on the way to a file
}

TEST(Mirror, StatusBarAndTaskbarOneStepBeforeEachCopyNothingRepaintedOrPumped) {
  Mirror m;
  m.dir.Write(u"src/one.txt", "1", kBaseFileTime);
  m.dir.Write(u"src/sub/two.txt", "2", kBaseFileTime);
  m.dir.Write(u"src/sub/three.txt", "3", kBaseFileTime);
  m.dir.Write(u"src/same.txt", "s", kBaseFileTime);
  m.dir.Write(u"dst/same.txt", "s", kBaseFileTime);
  // Where an earlier phase left the bar.
  m.form->ProgressBar1->SetMax(5);
  m.form->ProgressBar1->SetPosition(5);

  Log expected = {"bar 3 of 0..3 100 %", "bar 0 of 0..3 0 %", "taskbar 0/3"};
  int step = 0;
  std::u16string last;
  for (const std::u16string& file : m.Order()) {
    if (file == u"same.txt")
      continue;
    ++step;
    last = file;
    expected.push_back(Label(file));
    expected.push_back("bar " + std::to_string(step) + " of 0..3 " +
                       std::to_string(step == 1   ? 33
                                      : step == 2 ? 67
                                                  : 100) +
                       " %");
    expected.push_back("taskbar " + std::to_string(step) + "/3");
  }
  expected.push_back("taskbar off");
  EXPECT_EQ(m.Run(), expected);
  EXPECT_EQ(m.form->Label1->Caption(), u"Сравнение каталогов: " + Rel(last));

  // The copies kept the source's times, so the next run finds nothing and touches nothing.
  EXPECT_EQ(m.Run(), Log{});
  EXPECT_EQ(m.Differences(), std::vector<sys::UString>{});
}

// Notes, at each change of the bar, what of the target tree is there already.
class StepWatch : public sys::testing::Recorder {
public:
  std::function<std::string()> look;
  void SetProgress(const sys::ProgressView& view) override {
    Recorder::SetProgress(view);
    log.push_back(look());
  }
};

// Copies run a few at a time behind the steps, so at a step the earlier files may still be on
// their way; but no copy starts before its step, the folders come in the list's order, and all
// copies have ended when the mirroring returns.
TEST(Mirror, EachStepIsTakenBeforeItsCopyAndItsFoldersAreMadeJustBeforeIt) {
  TempDir dir;
  for (const char16_t* f : {u"a.txt", u"x/b.txt", u"x/y/c.txt", u"z/d.txt"})
    dir.Write(u"src/" + std::u16string(f), "x", kBaseFileTime);
  std::vector<std::u16string> order;
  WalkOrder(dir.Fs(u"src"), u"", order);
  auto file = [&](size_t i) { return dir.Fs(u"dst/" + order[i]); };
  auto folder = [&](size_t i) { return file(i).parent_path().string() + "/"; };
  // Which files and which of their folders exist, as "F" / "-" and "D" / "-" per file.
  auto state = [&](auto fileThere, auto folderThere) {
    std::string s;
    for (size_t i = 0; i < order.size(); ++i)
      s += std::string(fileThere(i) ? "F" : "-") + (folderThere(i) ? "D " : "- ");
    return s;
  };
  StepWatch w;
  w.look = [&] {
    return state([&](size_t i) { return fs::exists(file(i)); },
                 [&](size_t i) { return fs::exists(folder(i)); });
  };
  sys::TApplication app(w, w, w);
  TVersFm* form = app.CreateForm<TVersFm>();
  w.log.clear();
  form->SyncFolders(dir / u"src", dir / u"dst");

  std::vector<std::string> seen;
  for (size_t i = 0; i + 1 < w.log.size(); ++i)
    if (w.log[i].rfind("bar ", 0) == 0)
      seen.push_back(w.log[i + 1]);
  // Event 0 sets the range; event k is the step of file k-1: neither it nor a later file is
  // there yet, and its folder stands only where an earlier copy needed it. An earlier file
  // shows as "?": copied or on its way.
  std::vector<std::string> expected;
  for (size_t k = 0; k <= order.size(); ++k) {
    const size_t due = k == 0 ? 0 : k - 1;
    expected.push_back(state([&](size_t i) { return i < due; },
                             [&](size_t i) {
                               for (size_t j = 0; j < due; ++j)
                                 if (folder(j).rfind(folder(i), 0) == 0)
                                   return true;
                               return false;
                             }));
    for (size_t i = 0; i < due; ++i)
      expected.back()[3 * i] = '?';
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    for (size_t i = 0; i < seen[k].size(); ++i)
      if (expected[k][i] == '?')
        seen[k][i] = '?';
    EXPECT_EQ(seen[k], expected[k]) << "at event " << k;
  }
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_TRUE(fs::exists(file(i))) << "copied by the end: " << file(i);
}

TEST(Mirror, CopiesInTheOrderOfTheWalkEachFolderWhereItComesUp) {
  Mirror m;
  for (const char16_t* f : {u"a1.txt", u"d1/x.txt", u"d1/e/y.txt", u"d1/z.txt", u"a2.txt",
                            u"d2/w.txt", u"d3/d4/d5/v.txt", u"a3.txt"})
    m.dir.Write(u"src/" + std::u16string(f), "x", kBaseFileTime);
  std::vector<sys::UString> expected;
  for (const std::u16string& file : m.Order())
    expected.push_back(Rel(file));
  ASSERT_EQ(expected.size(), 8u);
  EXPECT_EQ(m.Differences(), expected);

  std::vector<std::string> labels;
  for (const std::u16string& file : m.Order())
    labels.push_back(Label(file));
  EXPECT_EQ(Labels(m.Run()), labels);
}

TEST(Mirror, ListSourceGivesParallelPathsAndStamps) {
  Mirror m;
  m.dir.Write(u"src/r.txt", "x", kBaseFileTime);
  m.dir.Write(u"src/s/t.txt", "x", kBaseFileTime + 7);
  sys::TStringList FileList, TimeList;
  m.form->ListSource(m.dir.Path(), kDelim + u"src" + kDelim, FileList, TimeList);
  ASSERT_EQ(FileList.Count(), 2u);
  ASSERT_EQ(TimeList.Count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const sys::UString path(FileList[i]);
    EXPECT_EQ(path.rfind(kDelim + u"src" + kDelim, 0), 0u) << sys::ToUtf8(path);
    EXPECT_EQ(TimeList[i], FileTimeToHex(*sys::FileWriteTime(m.dir.Path() + path)));
  }
}

TEST(Mirror, HiddenFilesAndFoldersArePassedOver) {
  if (!OnLinux())
    GTEST_SKIP() << "hidden is an attribute there";
  Mirror m;
  m.dir.Write(u"src/.hidden.txt", "x", kBaseFileTime);
  m.dir.Write(u"src/.hid/inside.txt", "x", kBaseFileTime);
  m.dir.Write(u"src/sub/.deeper", "x", kBaseFileTime);
  m.dir.Write(u"src/seen.txt", "x", kBaseFileTime);
  EXPECT_EQ(Labels(m.Run()), std::vector<std::string>{Label(u"seen.txt")});
  EXPECT_FALSE(m.dir.Exists(u"dst/.hidden.txt"));
  EXPECT_FALSE(m.dir.Exists(u"dst/.hid"));
  EXPECT_FALSE(m.dir.Exists(u"dst/sub"));
}

TEST(Mirror, ReadOnlyFolderIsWalkedAndReadOnlyFileCopied) {
  Mirror m;
  m.dir.Write(u"src/ro/f.txt", "x", kBaseFileTime);
  fs::permissions(m.dir.Fs(u"src/ro/f.txt"), fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(m.dir.Fs(u"src/ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec);
  m.Run();
  EXPECT_EQ(m.dir.Read(u"dst/ro/f.txt"), "x");
  EXPECT_EQ(m.Run(), Log{});
}

TEST(Mirror, SubfolderThatCannotBeReadAddsNothingAndTheRestIsMirrored) {
  Mirror m;
  m.dir.Write(u"src/a.txt", "a", kBaseFileTime);
  m.dir.Write(u"src/locked/f.txt", "x", kBaseFileTime);
  m.dir.Write(u"src/z/g.txt", "g", kBaseFileTime);
  fs::permissions(m.dir.Fs(u"src/locked"), fs::perms::none);
  std::error_code ec;
  fs::directory_iterator probe(m.dir.Fs(u"src/locked"), ec);
  if (!ec)
    GTEST_SKIP() << "permissions do not bind this user";
  m.Run();
  EXPECT_EQ(m.dir.Read(u"dst/a.txt"), "a");
  EXPECT_EQ(m.dir.Read(u"dst/z/g.txt"), "g");
  EXPECT_FALSE(m.dir.Exists(u"dst/locked"));
}

TEST(Mirror, FolderStandingWhereTheFileGoesFailsSilentlyAndTheRunGoesOn) {
  Mirror m;
  m.dir.Write(u"src/a.txt", "a", kBaseFileTime);
  m.dir.Write(u"src/b.txt", "b", kBaseFileTime);
  m.dir.Write(u"src/c.txt", "c", kBaseFileTime);
  m.dir.Write(u"dst/b.txt/inside", "folder", kBaseFileTime);
  const Log log = m.Run();
  EXPECT_EQ(Labels(log).size(), 3u); // the failed copy took its step too
  EXPECT_EQ(log.end()[-2], "taskbar 3/3");
  EXPECT_EQ(m.dir.Read(u"dst/a.txt"), "a");
  EXPECT_EQ(m.dir.Read(u"dst/c.txt"), "c");
  EXPECT_EQ(m.dir.Read(u"dst/b.txt/inside"), "folder");
  // It is tried again on the next run: the folder still differs.
  EXPECT_EQ(Labels(m.Run()), std::vector<std::string>{Label(u"b.txt")});
}

TEST(Mirror, MissingSourceOrEmptyTargetDoesNothing) {
  {
    Mirror m;
    EXPECT_EQ(m.Run(), Log{});
    EXPECT_FALSE(m.dir.Exists(u"dst"));
  }
  {
    Mirror m; // a file where the source folder should be
    m.dir.Write(u"src", "x", kBaseFileTime);
    EXPECT_EQ(m.Run(), Log{});
    EXPECT_FALSE(m.dir.Exists(u"dst"));
  }
  {
    // An empty target would put the files at the root of the file system.
    Mirror m;
    const std::u16string probe =
        u"kv-mirror-probe-" + fs::path(m.dir.Path()).filename().u16string();
    m.dir.Write(u"src/" + probe, "x", kBaseFileTime);
    m.t.rec.log.clear();
    m.form->SyncFolders(m.Src(), u"");
    const bool leaked = sys::FileExists(Rel(probe));
    if (leaked)
      fs::remove(fs::path(Rel(probe)));
    EXPECT_FALSE(leaked);
    EXPECT_EQ(m.t.rec.log, Log{});
  }
}

TEST(Mirror, TargetFolderMissingIsCreatedWithTheFoldersAboveIt) {
  Mirror m;
  m.dir.Write(u"src/f.txt", "x", kBaseFileTime);
  m.dir.Write(u"src/p/q/g.txt", "y", kBaseFileTime);
  m.form->SyncFolders(m.Src(), m.dir / u"not/yet/there");
  EXPECT_EQ(m.dir.Read(u"not/yet/there/f.txt"), "x");
  EXPECT_EQ(m.dir.Read(u"not/yet/there/p/q/g.txt"), "y");
}

TEST(Mirror, LinksToFoldersAreNotFollowedSoALoopEnds) {
  Mirror m;
  m.dir.Write(u"src/sub/f.txt", "x", kBaseFileTime);
  m.dir.Write(u"outside/g.txt", "linked", kBaseFileTime);
  std::error_code ec;
  fs::create_directory_symlink("..", m.dir.Fs(u"src/sub/loop"), ec);
  if (ec)
    GTEST_SKIP() << "no links here: " << ec.message();
  fs::create_directory_symlink(m.dir.Fs(u"src"), m.dir.Fs(u"src/back"));
  fs::create_directory_symlink(m.dir.Fs(u"outside"), m.dir.Fs(u"src/out"));
  fs::create_symlink(m.dir.Fs(u"outside/g.txt"), m.dir.Fs(u"src/g.txt"));
  fs::create_symlink(m.dir.Fs(u"nowhere"), m.dir.Fs(u"src/dangling"));

  std::vector<sys::UString> found = m.Differences();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<sys::UString>{Rel(u"g.txt"), Rel(u"sub/f.txt")}));
  m.Run();
  EXPECT_EQ(m.dir.Read(u"dst/sub/f.txt"), "x");
  // A link to a file is mirrored as the file it names, with that file's time.
  EXPECT_EQ(m.dir.Read(u"dst/g.txt"), "linked");
  EXPECT_FALSE(fs::is_symlink(m.dir.Fs(u"dst/g.txt")));
  EXPECT_FALSE(m.dir.Exists(u"dst/sub/loop"));
  EXPECT_FALSE(m.dir.Exists(u"dst/back"));
  EXPECT_FALSE(m.dir.Exists(u"dst/out"));
  EXPECT_EQ(m.Run(), Log{});
}

TEST(Mirror, NameThatIsNotUtf8IsMirroredUnderTheSameBytes) {
  if (!OnLinux())
    GTEST_SKIP() << "names are UTF-16 there";
  Mirror m;
  const std::string name = "caf\xE9 \xFF.txt"; // Latin-1 bytes
  fs::create_directories(m.dir.Fs(u"src") / std::string("d\x80"));
  const fs::path file = m.dir.Fs(u"src") / std::string("d\x80") / name;
  std::ofstream(file) << "bytes";
  // An hour old: a file written just now may still be being written, and its copy is dated
  // back so that the next run copies it again.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
  m.Run();
  std::ifstream in(m.dir.Fs(u"dst") / std::string("d\x80") / name);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "bytes");
  EXPECT_EQ(m.Run(), Log{});
}

} // namespace
