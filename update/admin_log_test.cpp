/*
 * Runs whole action files against a temporary folder and compares the log they leave behind, line
 * by line and without the times. LoggedRun holds what a run needs: Files lays out the versions and
 * the mirrored tree, Go writes the action file and carries it out, and LogText reads the result.
 * Files has to come before Go, and tests interested only in the launch or the log's name leave it
 * out. The shell is a recorder whose result each test can set, so no program is started.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "platform/files.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"
#include "ui/vers_form.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using sys::testing::TempDir;
using sys::testing::TestApplication;
using Lines = std::vector<std::string>;

constexpr uint64_t kHour = 36'000'000'000;
constexpr uint64_t kNow = 134'000'000'000'000'000; // 2025

// The log's lines without their times.
Lines LogText(const TempDir& dir, std::u16string_view relative) {
  // Demands a date, a time and a blank in front of each line; the group in brackets is the text
  // that remains.
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*))");
  Lines lines;
  std::istringstream in(dir.Read(relative));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
    // A line without a proper time fails above but still adds an empty string here, so the numbers
    // of the later lines stay right.
    lines.push_back(m[1]);
  }
  return lines;
}

// Switching off gives the write permission back to owner, group and others alike, whatever was set
// before.
void ReadOnly(const fs::path& path, bool on) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  on ? fs::perm_options::remove : fs::perm_options::add);
}

// The order of the members counts: form is made from t, and dir, declared first, is destroyed
// last, after the application whose log may lie in it.
struct LoggedRun {
  TempDir dir;
  TestApplication t;
  TVersFm* form = t.app->CreateForm<TVersFm>();

  std::string U8(std::u16string_view relative) const { return sys::ToUtf8(dir / relative); }

  // Versions a.dat (newer) and ro.dat (newer, over a read-only copy); a tree whose m.txt is
  // missing from the mirror and whose ro.txt differs from a read-only counterpart.
  void Files() {
    dir.Write(u"vers/a.dat", "new", kNow);
    dir.Write(u"vers/ro.dat", "new", kNow);
    dir.Write(u"local/ro.dat", "old", kNow - kHour);
    dir.Write(u"vers/tree/m.txt", "m", kNow);
    dir.Write(u"vers/tree/ro.txt", "new", kNow);
    dir.Write(u"local/tree/ro.txt", "old", kNow - kHour);
    // Only once both files are written, as the mark would stop the writing too. It is what makes
    // the two copies over them fail.
    ReadOnly(dir.Fs(u"local/ro.dat"), true);
    ReadOnly(dir.Fs(u"local/tree/ro.txt"), true);
  }
  // Makes the files writable again before dir removes them. Exists is asked because tests without
  // Files have neither, and fs::permissions would throw on a missing file, which in a destructor
  // ends the program.
  ~LoggedRun() {
    for (const char16_t* f : {u"local/ro.dat", u"local/tree/ro.txt"})
      if (dir.Exists(f))
        ReadOnly(dir.Fs(f), false);
  }

  // `setup` lands at the end of [VERSSETUP] and `run` in [RUN], each as ready lines. The two
  // version folders end in a separator, the two mirrored folders do not. When MakeVersControl
  // returns, the copies, the mirroring and the launch are over, so the tests look at the results
  // at once.
  void Go(const std::string& setup, const std::string& run) {
    const std::string action =
        "[VERSSETUP]\nVERSFOLDER=" + U8(u"vers/") + "\nLOCALFOLDER=" + U8(u"local/") + "\n" +
        setup + "\n[VERSFILES]\na.dat\nro.dat\n[SYNCDIRS]\nSOURCEDIR=" + U8(u"vers/tree") +
        "\nTARGETDIR=" + U8(u"local/tree") + "\n[RUN]\n" + run + "\n";
    dir.Write(u"action.ini", action);
    form->MakeVersControl(dir / u"action.ini");
  }
};

// The reason is the system's, in its words and language; here only that one is given.
bool FailedWithReason(const std::string& line, const std::string& copy) {
  const std::string head = "copy failed " + copy + ": ";
  // The line must be longer than its head, so a failure with an empty reason does not pass.
  return line.starts_with(head) && line.size() > head.size();
}

TEST(AdminLog, CopiesFailuresMirroringAndLaunch) {
  LoggedRun s;
  s.Files();
  // The folder has to be there beforehand, as opening a log does not create it.
  fs::create_directories(s.dir.Fs(u"vers/logs"));
  // ShellExecute counts results above 32 as success, so this run ends in "started"; 2 and 31 in
  // the next test are failures.
  s.t.rec.shellResult = 42;
  // A relative name lies in the versions folder; the computer's name goes in.
  s.Go("LOGFILE=logs/[COMPUTERNAME].log",
       "FILENAME=app\nPARAMETERS=-a \"b c\"\nDirectory=" + s.U8(u"local"));
  const sys::UString name = u"vers/logs/" + sys::ComputerName() + u".log";
  const Lines lines = LogText(s.dir, name);
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "start: action file " + s.U8(u"action.ini") + ", computer " +
                          sys::ToUtf8(sys::ComputerName()) + ", user " +
                          sys::ToUtf8(sys::UserName()) + ", KestrovaVers 1.0.0");
  EXPECT_EQ(lines[1], "copied " + s.U8(u"vers/a.dat") + " → " + s.U8(u"local/a.dat"));
  EXPECT_TRUE(FailedWithReason(lines[2], s.U8(u"vers/ro.dat") + " → " + s.U8(u"local/ro.dat")))
      << lines[2];
  // The mirroring's copies end in any order.
  Lines mirrored(lines.begin() + 3, lines.begin() + 5);
  std::sort(mirrored.begin(), mirrored.end());
  EXPECT_EQ(mirrored[0], "copied " + s.U8(u"vers/tree/m.txt") + " → " + s.U8(u"local/tree/m.txt"));
  EXPECT_TRUE(
      FailedWithReason(mirrored[1], s.U8(u"vers/tree/ro.txt") + " → " + s.U8(u"local/tree/ro.txt")))
      << mirrored[1];
  EXPECT_EQ(lines[5], "mirroring " + s.U8(u"vers/tree") + " → " + s.U8(u"local/tree") +
                          ": compared 2, copied 1, failed 1");
  EXPECT_EQ(lines[6],
            "started app; parameters: -a \"b c\"; folder: " + s.U8(u"local") + "; verb: open");
}

TEST(AdminLog, WhyNothingStarted) {
  const struct {
    int result;
    const char* run;
    const char* line;
  } cases[] = {
      {2, "FILENAME=app",
       "nothing started: app; parameters: ; folder: (current); verb: open: "
       "file not found (2)"},
      {31, "FILENAME=x.doc\nOperation=edit",
       "nothing started: x.doc; parameters: ; folder: (current); verb: edit: no program is "
       "associated with this file (31)"},
      {2, "", "nothing started: no FILENAME in [RUN]"},
  };
  // Files is not called, so there is no versions folder and the log gets an absolute path.
  // Complaints about the missing files may come first, which is why only the last line is
  // compared.
  for (const auto& c : cases) {
    LoggedRun r;
    r.t.rec.shellResult = c.result;
    r.Go("LOGFILE=" + r.U8(u"run.log"), c.run);
    const Lines lines = LogText(r.dir, u"run.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
  }
}

// The log is an extra: when its folder is missing, the run neither creates it nor stops, and still
// copies, mirrors and launches once.
TEST(AdminLog, ALogThatCannotBeOpenedChangesNothing) {
  LoggedRun r;
  r.Files();
  r.Go("LOGFILE=" + r.U8(u"no such folder/run.log"), "FILENAME=app");
  EXPECT_FALSE(r.dir.Exists(u"no such folder"));
  EXPECT_EQ(r.dir.Read(u"local/a.dat"), "new");
  EXPECT_EQ(r.dir.Read(u"local/tree/m.txt"), "m");
  EXPECT_EQ(r.t.rec.Only("shell"), Lines{"shell open|app|||1"});
}

TEST(AdminLog, WithoutTheKeyNothingIsWritten) {
  LoggedRun r;
  r.Files();
  r.Go("", "FILENAME=app");
  std::vector<fs::path> after;
  // Lists the whole folder, so a log written anywhere in it would show up as an extra entry. Both
  // lists are sorted, because the iterator gives no fixed order.
  for (const auto& e : fs::recursive_directory_iterator(r.dir.Fs()))
    after.push_back(fs::relative(e.path(), r.dir.Fs()));
  std::sort(after.begin(), after.end());
  const std::vector<fs::path> expected = {
      "action.ini",        "local", "local/a.dat", "local/ro.dat", "local/tree", "local/tree/m.txt",
      "local/tree/ro.txt", "vers",  "vers/a.dat",  "vers/ro.dat",  "vers/tree",  "vers/tree/m.txt",
      "vers/tree/ro.txt"};
  std::vector<fs::path> want;
  for (const fs::path& p : expected)
    want.push_back(p.lexically_normal().make_preferred());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(after, want);
  EXPECT_FALSE(sys::Application->Log().Active());
}

// "[USERNAME]" gives one log per user; a name cannot lead it into another folder.
TEST(AdminLog, OneLogPerUser) {
  LoggedRun r;
  fs::create_directories(r.dir.Fs(u"vers/logs"));
  r.Go("LOGFILE=logs/[USERNAME] on [COMPUTERNAME].log", "FILENAME=app");
  // The expected name goes through UserNameForFile like the real one, so the test also holds for
  // users whose names contain a separator.
  const sys::UString name =
      u"vers/logs/" + UserNameForFile(sys::UserName()) + u" on " + sys::ComputerName() + u".log";
  const Lines lines = LogText(r.dir, name);
  ASSERT_FALSE(lines.empty());
  // The start line has the name unchanged. The comma behind it keeps a longer name with the same
  // beginning from matching.
  EXPECT_NE(lines[0].find(", user " + sys::ToUtf8(sys::UserName()) + ","), std::string::npos)
      << lines[0];

  // Dots stay where other characters stand beside them: "../../etc/x" only loses its separators,
  // whereas ".." alone gets a "_" in front. In the last row the backslash, the colon and the line
  // break are each replaced, one for one.
  const struct {
    std::u16string name, file;
  } cases[] = {{u"alice", u"alice"},
               {u"Иван.Петров", u"Иван.Петров"},
               {u"../../etc/x", u".._.._etc_x"},
               {u"..", u"_.."},
               {u"", u"_"},
               {u"DOMAIN\\bob:x\ny", u"DOMAIN_bob_x_y"}};
  for (const auto& c : cases)
    EXPECT_EQ(UserNameForFile(c.name), c.file) << sys::ToUtf8(c.name);
}

} // namespace
