// The whole program block where no display can be had: it never waits for a user.
#include "app/kestrovavers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/headless_window_system.h"
#include "platform/program.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"

namespace {

// The rewind is needed because the run leaves the file position behind the last byte written. The
// character is held in an int so that EOF stays apart from a byte of value 0xFF.
std::string Drain(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;)
    text += static_cast<char>(c);
  return text;
}

// Temporary files stand in for the output and error streams and vanish when closed. The window
// system in RunHeadless writes to them through plain pointers, so a Streams object must outlive
// the run and is drained only afterwards.
struct Streams {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
  }
};

int RunHeadless(Streams& s, std::vector<sys::UString> args) {
  // The arguments must be in place before the block starts, as the block itself takes none.
  sys::SetProgramArguments(sys::UString(u"kv") + sys::PathDelim + u"KestrovaVers", std::move(args));
  sys::HeadlessWindowSystem ws(s.out, s.err);
  sys::testing::Recorder rec; // clock and shell
  const int code = sys::RunBlock(ws, rec, rec, &KestrovaVersMain);
  // Checked after every headless run: none of these cases may reach the point of launching a
  // program.
  EXPECT_TRUE(rec.Only("shell").empty());
  return code;
}

TEST(Headless, HelpScreenIsPrintedAndEndsAsIfClosed) {
  Streams s;
  EXPECT_EQ(RunHeadless(s, {u"/?"}), 0);
  const std::string out = Drain(s.out);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 107);
  EXPECT_TRUE(out.starts_with(" -------------------------------VERS---")) << out;
  EXPECT_EQ(Drain(s.err), "");
}

TEST(Headless, MissingActionFileIsToldAndDismissed) {
  Streams s;
  // The exit code is 0 although the file is missing: the message counts as shown and dismissed,
  // and the run then ends in the normal way.
  EXPECT_EQ(RunHeadless(s, {u"no such.ini"}), 0);
  EXPECT_EQ(Drain(s.out), "");
  EXPECT_EQ(Drain(s.err), "Error: Файл no such.ini не найден.\n\n"
                          "Наиболее вероятная причина - неисправность компьютерной сети \n"
                          "Проверьте доступность сетевого каталога: \"\"\n");
}

// The log's last words: the error that ended the run, and its exit code.
TEST(Headless, ApplicationErrorAndTheEndAreLogged) {
  sys::testing::TempDir dir;
  // The folder "missing/" is never created, which provokes the error, while the log lies in the
  // existing temporary folder and can be written.
  dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=" + sys::ToUtf8(dir / u"missing/") +
                               "\nLOGFILE=" + sys::ToUtf8(dir / u"run.log") +
                               "\n[VERSFILES]\n*.dll\n");
  Streams s;
  EXPECT_EQ(RunHeadless(s, {dir / u"action.ini"}), 1);
  const std::string log = dir.Read(u"run.log");
  const std::string error = "Application Error: Exception EInOutError in module KestrovaVers at ";
  const size_t at = log.find(error);
  // This has to stop the test on failure, since the next check starts at this offset in the log
  // and npos would point far outside it.
  ASSERT_NE(at, std::string::npos) << log;
  // Two line ends from the error onwards mean the error's own line and the closing line, with
  // nothing logged between them.
  EXPECT_EQ(std::count(log.begin() + at, log.end(), '\n'), 2) << log;
  EXPECT_TRUE(log.ends_with(" end, exit code 1\n")) << log;
  EXPECT_TRUE(Drain(s.err).starts_with(error));
}

} // namespace

namespace {

// CheckOutput receives only a file name, so the current test's stream reaches it through this
// variable, which must be set before RunCheckBlock is called.
std::FILE* checkOut = nullptr;

std::FILE* CheckOutput(const sys::UString& file) {
  // An empty name stands for the default output; a named file gets null here.
  return file.empty() ? checkOut : nullptr;
}

// The check run over the program block: what it would do, and nothing done.
TEST(CheckRun, TellsEachDecisionAndDoesNothing) {
  sys::testing::TempDir dir;
  // Only the source file exists. Neither "local" nor "mirror" is made, so the copy has no folder
  // to go to while the mirroring has one file to copy.
  dir.Write(u"vers/a.dll", "new");
  const std::string root = sys::ToUtf8(dir / u"");
  dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=" + root + "vers/\nLOCALFOLDER=" + root +
                               "local/\nLOGFILE=" + root +
                               "run.log\nWAITTIM=1\n[VERSFILES]\na.dll\n"
                               "[SYNCDIRS]\nSOURCEDIR=" +
                               root + "vers\nTARGETDIR=" + root + "mirror\n[RUN]\nFILENAME=app\n");
  Streams s;
  checkOut = s.out;
  sys::SetProgramArguments(dir / u"KestrovaVers", {u"--check", dir / u"action.ini"});
  EXPECT_EQ(sys::RunCheckBlock(&KestrovaVersMain, &CheckOutput), 2);
  // Mirrored paths are joined with the platform's delimiter, whereas the "/" typed at the end of a
  // folder in the action file comes back as written. The expected lines therefore mix both.
  const std::string d = sys::ToUtf8(sys::UString(1, sys::PathDelim));
  const std::string lines[] = {
      "log: would append to " + root + "run.log",
      "mistake: key WAITTIM in [VERSSETUP] is not read, the nearest that is read: WaitTime",
      // The copy phase makes no folder; the mirroring does.
      "would fail: copy " + root + "vers/a.dll → " + root + "local/a.dll: no folder " + root +
          "local",
      "mirroring " + root + "vers → " + root + "mirror: compared 1, would copy 1, would fail 0",
      "  copy " + root + "vers" + d + "a.dll → " + root + "mirror" + d + "a.dll",
      "would start app; parameters: ; folder: (current); verb: open; show 1",
  };
  std::string want;
  for (const std::string& line : lines)
    want += line + "\n";
  EXPECT_EQ(Drain(s.out), want);
  EXPECT_FALSE(dir.Exists(u"local"));
  EXPECT_FALSE(dir.Exists(u"mirror"));
  EXPECT_FALSE(dir.Exists(u"run.log"));

  // The output option stands last, with no file name after it, and the result is again 2.
  sys::SetProgramArguments(dir / u"KestrovaVers", {u"--check", u"--check-output"});
  EXPECT_EQ(sys::RunCheckBlock(&KestrovaVersMain, &CheckOutput), 2);
}

} // namespace
