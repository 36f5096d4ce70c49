#include "ui/vers_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"
#include "update/update.h"

namespace {

using sys::testing::kBaseFileTime;
using sys::testing::kSecond;
using sys::testing::TempDir;
using sys::testing::TestApplication;
using Log = std::vector<std::string>;

const std::string kDelim(1, static_cast<char>(sys::PathDelim));

// A versions folder v/ and a local folder l/ below one temporary folder.
struct Copy {
  TempDir dir;
  TestApplication t;
  TVersFm* form = t.app->CreateForm<TVersFm>();
  std::string setup;
  sys::UString startDir = sys::GetCurrentDir();

  ~Copy() { sys::ChDir(startDir); }
  std::string V() const { return sys::ToUtf8(dir / u"v") + kDelim; }
  std::string L() const { return sys::ToUtf8(dir / u"l") + kDelim; }
  void Go(const std::string& entries, const std::string& extra = "") {
    dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=" + V() + "\nLOCALFOLDER=" + L() + "\n" +
                                 extra + "\n[VERSFILES]\n" + entries);
    form->MakeVersControl(dir / u"action.ini");
  }
};

TEST(NeedCopy, DateRuleInTwoSecondSteps) {
  const struct {
    const char* name;
    std::optional<uint64_t> local; // destination's time; none: missing
    bool copied;
  } cases[] = {
      {"missing", std::nullopt, true},
      {"older", kBaseFileTime - 3600 * kSecond, true},
      {"equal", kBaseFileTime, false},
      {"newer", kBaseFileTime + 3600 * kSecond, false},
      {"one step older", kBaseFileTime - 2 * kSecond, true},
      {"within one step", kBaseFileTime + 1 * kSecond, false},
      {"end of the same step", kBaseFileTime + 2 * kSecond - 1, false},
      {"ancient", 1, true}, // outside the DOS range, 1601
  };
  for (const auto& c : cases) {
    Copy k;
    k.dir.Write(u"v/f.bin", "new", kBaseFileTime);
    if (c.local)
      k.dir.Write(u"l/f.bin", "old", *c.local);
    else
      std::filesystem::create_directories(k.dir.Fs(u"l"));
    k.Go("f.bin\n");
    EXPECT_EQ(k.dir.Read(u"l/f.bin") == "new", c.copied) << c.name;
  }
}

TEST(NeedCopy, OutsideTheDosRangeTimesStillCompareInOrder) {
  Copy k;
  const uint64_t y1975 = 118000000000000000ULL; // about 1974-12
  k.dir.Write(u"v/old.bin", "new", y1975 + 10 * kSecond);
  k.dir.Write(u"l/old.bin", "old", y1975);
  k.dir.Write(u"v/same.bin", "new", y1975);
  k.dir.Write(u"l/same.bin", "old", y1975);
  k.Go("old.bin\nsame.bin\n");
  EXPECT_EQ(k.dir.Read(u"l/old.bin"), "new");
  EXPECT_EQ(k.dir.Read(u"l/same.bin"), "old");
}

TEST(NeedCopy, NotVerifyFileDateCopiesEqualTimes) {
  for (const char* value : {"1", "-1", "0x1", "True", "False"}) {
    Copy k;
    k.dir.Write(u"v/f.bin", "new", kBaseFileTime);
    k.dir.Write(u"l/f.bin", "old", kBaseFileTime + 100 * kSecond);
    k.Go("f.bin\n", std::string("NOTVERIFYFILEDATE=") + value);
    const bool set = std::string(value) != "True" && std::string(value) != "False";
    EXPECT_EQ(k.dir.Read(u"l/f.bin") == "new", set) << value;
  }
}

TEST(CopyPhase, SecondRunCopiesNothing) {
  Copy k;
  k.dir.Write(u"v/a.dll", "a", kBaseFileTime);
  k.dir.Write(u"v/b.txt", "b", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("*.dll\nb.txt\n");
  ASSERT_EQ(k.dir.Read(u"l/a.dll"), "a");
  EXPECT_EQ(sys::FileWriteTime(k.dir / u"l/a.dll"), kBaseFileTime);
  k.dir.Write(u"l/a.dll", "changed", kBaseFileTime);
  k.dir.Write(u"l/b.txt", "changed", kBaseFileTime);
  k.Go("*.dll\nb.txt\n");
  EXPECT_EQ(k.dir.Read(u"l/a.dll"), "changed");
  EXPECT_EQ(k.dir.Read(u"l/b.txt"), "changed");
}

TEST(CopyPhase, MasksSkipHiddenFilesAndFoldersAndTakeEveryPattern) {
  Copy k;
  for (auto name :
       {u"v/a.dll", u"v/b.dll", u"v/.c.dll", u"v/d.dll/inner", u"v/e.exe", u"v/ f.exe", u"v/g.txt"})
    k.dir.Write(name, "x", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("*.dll;*.exe\n");
  std::vector<std::string> copied;
  for (const auto& e : std::filesystem::directory_iterator(k.dir.Fs(u"l")))
    copied.push_back(e.path().filename().string());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{" f.exe", "a.dll", "b.dll", "e.exe"}));
}

TEST(CopyPhase, BlankAfterSemicolonIsPartOfThePattern) {
  Copy k;
  k.dir.Write(u"v/e.exe", "x", kBaseFileTime);
  k.dir.Write(u"v/ f.exe", "x", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("*.dll; *.exe\n");
  EXPECT_TRUE(k.dir.Exists(u"l/ f.exe"));
  EXPECT_FALSE(k.dir.Exists(u"l/e.exe"));
}

TEST(CopyPhase, ComputerNameTokenInMasksOnly) {
  Copy k;
  const std::string pc = sys::ToUtf8(GetLocalComputerName());
  ASSERT_FALSE(pc.empty());
  const sys::UString upc = sys::FromUtf8(pc);
  k.dir.Write(u"v/x" + upc + u"y.def", "mask", kBaseFileTime);
  k.dir.Write(u"v/[COMPUTERNAME].cfg", "plain", kBaseFileTime);
  k.dir.Write(u"v/" + upc + u".cfg", "not this", kBaseFileTime);
  k.dir.Write(u"v/lower[computername].txt", "literal", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("*[COMPUTERNAME]*.def\n[COMPUTERNAME].cfg\n*[computername].txt\n");
  EXPECT_EQ(k.dir.Read(u"l/x" + upc + u"y.def"), "mask");
  EXPECT_EQ(k.dir.Read(u"l/[COMPUTERNAME].cfg"), "plain");
  EXPECT_FALSE(k.dir.Exists(u"l/" + upc + u".cfg"));
  EXPECT_EQ(k.dir.Read(u"l/lower[computername].txt"), "literal");
  // The status line shows the entry with its token.
  EXPECT_EQ(k.t.rec.Only("label Поиск новых версий: *[C"),
            (Log{"label Поиск новых версий: *[COMPUTERNAME]*.def"}));
}

TEST(CopyPhase, QuestionMarkAloneIsAPlainEntry) {
  Copy k;
  k.dir.Write(u"v/a1.txt", "x", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("a?.txt\n");
  EXPECT_FALSE(k.dir.Exists(u"l/a1.txt"));
}

// Without the token the mask carries the versions folder as a prefix, so only its first part
// is absolute; later parts are searched from the current folder, which the listing sets to
// the versions folder.
TEST(CopyPhase, MaskPartsAfterTheFirstSearchTheCurrentFolder) {
  Copy k;
  k.dir.Write(u"v/a.dll", "a", kBaseFileTime);
  k.dir.Write(u"v/b.exe", "b", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("*.dll;*.exe\n");
  EXPECT_TRUE(k.dir.Exists(u"l/a.dll"));
  EXPECT_TRUE(k.dir.Exists(u"l/b.exe"));
  EXPECT_EQ(sys::GetCurrentDir(), k.dir / u"v");
}

TEST(CopyPhase, MaskWithAFolderPartLooksNamesUpInTheVersionsFolder) {
  Copy k;
  k.dir.Write(u"v/sub/a.dll", "in sub", kBaseFileTime);
  k.dir.Write(u"v/sub/b.dll", "in sub", kBaseFileTime);
  k.dir.Write(u"v/a.dll", "top", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("sub" + kDelim + "*.dll\n");
  EXPECT_EQ(k.dir.Read(u"l/a.dll"), "top");
  EXPECT_FALSE(k.dir.Exists(u"l/b.dll"));
}

TEST(CopyPhase, NameFoundTwiceIsListedTwiceAndCopiedOnce) {
  Copy k;
  k.dir.Write(u"v/a.dll", "a", kBaseFileTime);
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.Go("*.dll;a.*\n");
  EXPECT_EQ(k.dir.Read(u"l/a.dll"), "a");
  // The second time the times are equal: no copy. Detect a second copy by a changed file.
  Copy again;
  again.dir.Write(u"v/a.dll", "a", kBaseFileTime);
  again.dir.Write(u"l/a.dll", "old", kBaseFileTime - 10 * kSecond);
  again.Go("*.dll;a.*\n", "NOTVERIFYFILEDATE=0");
  EXPECT_EQ(again.dir.Read(u"l/a.dll"), "a");
}

// Plain entries are looked up ahead of their turn; a copy made meanwhile must count.
TEST(CopyPhase, LaterEntriesSeeWhatEarlierCopiesWrote) {
  {
    // l/b links to l/a: once a is copied, b's destination is that newer file. Where links
    // cannot be made (Windows without the privilege), only the case below applies.
    Copy k;
    k.dir.Write(u"v/a", "new a", kBaseFileTime + 10 * kSecond);
    k.dir.Write(u"v/b", "new b", kBaseFileTime + 4 * kSecond);
    k.dir.Write(u"l/a", "old a", kBaseFileTime);
    std::error_code ec;
    std::filesystem::create_symlink("a", k.dir.Fs(u"l/b"), ec);
    if (!ec) {
      k.Go("a\nb\n");
      EXPECT_EQ(k.dir.Read(u"l/a"), "new a");
    }
  }
  {
    // The local folder inside the versions folder: the first copy makes the second's source.
    Copy k;
    k.dir.Write(u"v/a", "new", kBaseFileTime + 10 * kSecond);
    k.dir.Write(u"v/x/a", "old", kBaseFileTime);
    k.dir.Write(u"v/x/x/a", "older", kBaseFileTime + 4 * kSecond);
    k.dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=" + k.V() + "\nLOCALFOLDER=" + k.V() + "x" +
                                   kDelim + "\n[VERSFILES]\na\nx" + kDelim + "a\n");
    k.form->MakeVersControl(k.dir / u"action.ini");
    EXPECT_EQ(k.dir.Read(u"v/x/a"), "new");
    EXPECT_EQ(k.dir.Read(u"v/x/x/a"), "new");
  }
}

// What a plain entry's look-up ahead found counts only where a look-up at its turn would find
// the same: a version put in place before the turn, or a source that an earlier copy wrote
// under another spelling of its path, is copied.
TEST(CopyPhase, LookUpsAheadAnswerAsAtTheEntrysTurn) {
  struct File {
    std::u16string name;
    std::string text;
    int seconds; // after kBaseFileTime
  };
  // Six entries, each up to date, and a new version of the last put in place after the first
  // entry: while pausing, or while pumping once a look-up made at the first entry's turn is
  // older than its bound.
  enum class Later { none, whilePausing, afterTheBound };
  std::vector<File> six;
  for (const char16_t* name : {u"f0", u"f1", u"f2", u"f3", u"f4", u"f5"}) {
    six.push_back({u"v/" + std::u16string(name), "old", 0});
    six.push_back({u"l/" + std::u16string(name), "old", 0});
  }
  // Otherwise the local folder is v/sub/ spelt otherwise, and the entries a and sub/a: the
  // first copy writes the second's source.
  const std::vector<File> overlapping = {
      {u"v/a", "new", 10}, {u"v/sub/a", "old", 0}, {u"v/sub/sub/a", "older", 4}};
  const std::vector<File> noSource = {{u"v/a", "new", 10}, {u"v/sub/sub/keep", "", 0}};
  const struct {
    const char* name;
    std::string local, extra; // local: below the temporary folder
    Later later;
    const std::vector<File>& files;
  } cases[] = {
      {"pause between entries", "l/", "WaitTimeFile=1500", Later::whilePausing, six},
      {"older than the bound", "l/", "", Later::afterTheBound, six},
      {"doubled delimiter", "v/sub//", "", Later::none, overlapping},
      {"dot folder", "v/./sub/", "", Later::none, overlapping},
      {"written where no source was", "v/./sub/", "", Later::none, noSource},
  };
  for (const auto& c : cases) {
    Copy k;
    for (const File& f : c.files)
      k.dir.Write(f.name, f.text, kBaseFileTime + f.seconds * kSecond);
    bool done = false;
    const auto putLater = [&] {
      if (std::exchange(done, true))
        return;
      if (c.later == Later::afterTheBound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      k.dir.Write(u"v/f5", "new", kBaseFileTime + 10 * kSecond);
    };
    if (c.later == Later::whilePausing)
      k.t.rec.onSleep = [&](int) { putLater(); };
    if (c.later == Later::afterTheBound)
      k.t.rec.onPump = [&] {
        if (!k.t.rec.Only("label Поиск новых версий: ").empty())
          putLater();
      };
    std::string local = c.local;
    std::replace(local.begin(), local.end(), '/', kDelim[0]);
    const std::string entries =
        c.later != Later::none ? "f0\nf1\nf2\nf3\nf4\nf5\n" : "a\nsub" + kDelim + "a\n";
    k.dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=" + k.V() +
                                   "\nLOCALFOLDER=" + sys::ToUtf8(k.dir.Path()) + kDelim + local +
                                   "\n" + c.extra + "\n[VERSFILES]\n" + entries);
    k.form->MakeVersControl(k.dir / u"action.ini");
    if (c.later != Later::none)
      EXPECT_EQ(k.dir.Read(u"l/f5"), "new") << c.name;
    else
      EXPECT_EQ(k.dir.Read(u"v/sub/sub/a"), "new") << c.name;
  }
}

// Over several windows of look-ups made ahead, whichever way they are paced.
TEST(CopyPhase, LongListOfPlainEntriesDecidesEachAsAlone) {
  Copy k;
  std::string entries;
  const int count = 600;
  for (int i = 0; i < count; ++i) {
    const std::u16string name = u"f" + sys::FromUtf8(std::to_string(i));
    k.dir.Write(u"v/" + name, "new", kBaseFileTime + (i % 3 == 0 ? 10 : 0) * kSecond);
    if (i % 5 != 0)
      k.dir.Write(u"l/" + name, "old", kBaseFileTime);
    entries += "f" + std::to_string(i) + "\n";
  }
  k.Go(entries);
  for (int i = 0; i < count; ++i) {
    const bool copied = i % 3 == 0 || i % 5 == 0;
    EXPECT_EQ(k.dir.Read(u"l/f" + sys::FromUtf8(std::to_string(i))), copied ? "new" : "old") << i;
  }
  EXPECT_EQ(k.t.rec.Only("shell").size(), 1u);
}

TEST(CopyPhase, RelativeFoldersApplyAgainAfterTheFirstMask) {
  Copy k;
  // The mask entry makes rel/ current, so from then on rel/ and loc/ mean rel/rel/ and
  // rel/loc/, its own pattern included.
  k.dir.Write(u"rel/a.dll", "outer", kBaseFileTime);
  k.dir.Write(u"rel/rel/a.dll", "inner", kBaseFileTime);
  k.dir.Write(u"rel/p.txt", "outer", kBaseFileTime);
  k.dir.Write(u"rel/rel/p.txt", "inner", kBaseFileTime);
  k.dir.Write(u"rel/loc/keep", "", kBaseFileTime);
  k.dir.Write(u"loc/keep", "", kBaseFileTime);
  sys::ChDir(k.dir.Path());
  k.dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=rel" + kDelim + "\nLOCALFOLDER=loc" + kDelim +
                                 "\n[VERSFILES]\n*.dll\np.txt\n");
  k.form->MakeVersControl(k.dir / u"action.ini");
  EXPECT_FALSE(k.dir.Exists(u"loc/a.dll"));
  EXPECT_EQ(k.dir.Read(u"rel/loc/a.dll"), "inner");
  EXPECT_EQ(k.dir.Read(u"rel/loc/p.txt"), "inner");
}

TEST(CopyPhase, MissingVersionsFolderIsSilentForPlainEntries) {
  Copy k;
  std::filesystem::create_directories(k.dir.Fs(u"l"));
  k.dir.Write(u"l/f.bin", "old", kBaseFileTime);
  k.dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=" + sys::ToUtf8(k.dir / u"none") + kDelim +
                                 "\nLOCALFOLDER=" + k.L() + "\n[VERSFILES]\nf.bin\n");
  k.form->MakeVersControl(k.dir / u"action.ini");
  EXPECT_EQ(k.dir.Read(u"l/f.bin"), "old");
  EXPECT_EQ(k.t.rec.Only("shell").size(), 1u);
}

} // namespace
