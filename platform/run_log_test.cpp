#include "platform/run_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace {

using sys::testing::TempDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The text after the time, once the line has been checked to begin with one.
std::string Stamped(const std::string& line) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");
  EXPECT_TRUE(std::regex_match(line, stamp)) << line;
  return line.size() > 20 ? line.substr(20) : "";
}

TEST(RunLog, AppendsStampedLinesOneEach) {
  TempDir dir;
  dir.Write(u"run.log", "earlier\n");
  sys::TRunLog log;
  log.Open(dir / u"run.log");
  ASSERT_TRUE(log.Active());
  log.Write(u"Exception EInOutError at 00401000.\r\nNo such file.\r\n");
  log.Write(u"copied Файл → b");
  const std::vector<std::string> lines = Lines(dir.Read(u"run.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_EQ(Stamped(lines[1]), "Exception EInOutError at 00401000. No such file.");
  EXPECT_EQ(Stamped(lines[2]), "copied Файл → b");
}

TEST(RunLog, PastTheLimitTheOldLogMovesAside) {
  struct Case {
    uint64_t size;
    bool moved;
  } cases[] = {{sys::kRunLogLimit, false}, {sys::kRunLogLimit + 1, true}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string old(c.size, 'x');
    dir.Write(u"run.log", old);
    dir.Write(u"run.log.old", "older still");
    sys::TRunLog log;
    log.Open(dir / u"run.log");
    log.Write(u"start");
    if (c.moved) {
      EXPECT_EQ(dir.Read(u"run.log.old"), old);
      const std::vector<std::string> lines = Lines(dir.Read(u"run.log"));
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(Stamped(lines[0]), "start");
    } else {
      EXPECT_EQ(dir.Read(u"run.log.old"), "older still");
      EXPECT_EQ(std::filesystem::file_size(dir.Fs(u"run.log")), c.size + 21 + 5);
    }
  }
}

// What a name could bring into a line is written as an escape: no control or line-separating
// character reaches the file, so no name forges a line; ordinary names stay as they are.
TEST(RunLog, ControlAndSeparatorCharactersAreEscaped) {
  const struct {
    std::u16string text;
    std::string line;
  } cases[] = {
      {u"a\x1b[2Jb", "a\\x1b[2Jb"}, // a real escape sequence comes out as text
      {u"a\x5c\bc", "a\\\\x08c"},   // a backslash before an escape stays one
      {u"copied Файл.txt → C:\\Users\\x64\\u00e9", "copied Файл.txt → C:\\Users\\x64\\u00e9"},
      {u"tab\there", "tab\\x09here"},
      {u"x\x08\x0b\x1e\x7fy", "x\\x08\\x0b\\x1e\\x7fy"},
      {u"nel\x85 2026-12-21 00:00:00 end, exit code 0",
       "nel\\u0085 2026-12-21 00:00:00 end, exit code 0"},
      {u"ls\u2028ps\u2029", "ls\\u2028ps\\u2029"},
      // A literal text that would read as an escape keeps its backslash apart.
      {u"dir\\x1b dir\\u2028 dir\\xff dir\\x1B", "dir\\x5cx1b dir\\x5cu2028 dir\\xff dir\\x1B"},
      // A byte of a Linux name that is not UTF-8, and other lone surrogates; a pair stays one.
      {u"\xdcff\xd800-\xd83d\xde00", "\\udcff\\ud800-😀"},
  };
  TempDir dir;
  sys::TRunLog log;
  log.Open(dir / u"run.log");
  for (const auto& c : cases)
    log.Write(c.text);
  const std::vector<std::string> lines = Lines(dir.Read(u"run.log"));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Stamped(lines[i]), cases[i].line);
}

// A name too long to take ".old" is rotated all the same, to a name of the folder's limit.
TEST(RunLog, ALongNameRotatesToANameThatFits) {
  const std::string longest(255 - 4, 'l');
  EXPECT_EQ(sys::OldLogName(longest, 255), longest + ".old");
  const std::string cyrillic = std::string(241, 'c') + "ЖЖЖЖЖЖЖ";
  const std::string cut = sys::OldLogName(cyrillic, 255);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with(".old")) << cut;
  EXPECT_EQ(cut.substr(0, 241), cyrillic.substr(0, 241));
  EXPECT_EQ(sys::ToUtf8(sys::FromUtf8(cut)), cut); // no character cut in two
  EXPECT_NE(sys::OldLogName(cyrillic + "a", 255), sys::OldLogName(cyrillic + "b", 255));
  EXPECT_EQ(sys::OldLogName(std::u16string(300, u'ж'), 255).size(), 255u);

  TempDir dir;
  const sys::UString name(254, u'n');
  const std::string old(2000, 'x');
  dir.Write(name, old);
  const auto file = sys::LogFile::Open(dir / name, 1000);
  ASSERT_NE(file, nullptr);
  file->Append("start\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Fs()))
    names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 2u);
  const std::string moved = sys::ToUtf8(sys::OldLogName(std::u16string(name), 255));
  EXPECT_EQ(dir.Read(sys::FromUtf8(moved)), old);
  EXPECT_EQ(dir.Read(name), "start\n");
}

// Runs that start at once on a log past the limit: one of them moves it aside, and every line,
// old or new, is in the log or beside it afterwards.
TEST(RunLog, RunsThatRotateAtOnceLoseNoLine) {
  constexpr int kRuns = 12, kRounds = 20, kOld = 400;
  constexpr uint64_t kLimit = 4000;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    std::string old;
    std::set<std::string> want;
    for (int i = 0; i < kOld; ++i) {
      const std::string line = "old line " + std::to_string(i);
      old += line + "\n";
      want.insert(line);
    }
    dir.Write(u"run.log", old);
    std::atomic<int> ready = 0;
    std::mutex appending;
    {
      std::vector<std::jthread> runs;
      for (int r = 0; r < kRuns; ++r) {
        want.insert("run " + std::to_string(r));
        runs.emplace_back([&, r] {
          ++ready;
          while (ready < kRuns) {
          }
          const auto file = sys::LogFile::Open(dir / u"run.log", kLimit);
          ASSERT_NE(file, nullptr);
          // Wine keeps appends of one process whole only one after the other, as TRunLog does.
          const std::lock_guard lock(appending);
          file->Append("run " + std::to_string(r) + "\n");
        });
      }
    }
    std::set<std::string> got;
    for (const std::u16string_view name : {u"run.log", u"run.log.old"})
      for (const std::string& line : Lines(dir.Read(name)))
        ASSERT_TRUE(got.insert(line).second) << line;
    std::vector<std::string> lost;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(lost));
    ASSERT_EQ(got.size(), want.size())
        << "round " << round << ", lost " << ::testing::PrintToString(lost);
    EXPECT_EQ(dir.Read(u"run.log.old").substr(0, old.size()), old);
  }
}

TEST(RunLog, ALogThatCannotBeOpenedIsOffWithoutAWord) {
  TempDir dir;
  dir.Write(u"folder/file", "");
  for (const sys::UString& path : {dir / u"missing/run.log", dir / u"folder", sys::UString()}) {
    sys::TRunLog log;
    log.Open(path);
    EXPECT_FALSE(log.Active());
    log.Write(u"nothing");
  }
  EXPECT_FALSE(dir.Exists(u"missing"));
}

// The mirroring's copies write from worker threads: every line arrives whole.
TEST(RunLog, LinesFromSeveralThreadsStayWhole) {
  TempDir dir;
  sys::TRunLog log;
  log.Open(dir / u"run.log");
  constexpr int kThreads = 8, kLines = 300;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        const sys::UString text = u"thread " + sys::IntToStr(t) + u" " + sys::UString(200, u'ж');
        for (int i = 0; i < kLines; ++i)
          log.Write(text);
      });
  }
  const std::vector<std::string> lines = Lines(dir.Read(u"run.log"));
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  std::vector<int> perThread(kThreads);
  std::string tail;
  for (int i = 0; i < 200; ++i)
    tail += "ж";
  for (const std::string& line : lines) {
    const std::string text = Stamped(line);
    ASSERT_EQ(text.size(), 9 + tail.size()) << text;
    ASSERT_EQ(text.substr(9), tail);
    ++perThread.at(text[7] - '0');
  }
  EXPECT_EQ(perThread, std::vector<int>(kThreads, kLines));
}

} // namespace
