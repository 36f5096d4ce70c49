#include "platform/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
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
