// The whole program block where no display can be had: it never waits for a user.
#include "app/kestrovavers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/command_line.h"
#include "platform/headless_window_system.h"
#include "platform/program.h"
#include "platform/testing/recording_window_system.h"

namespace {

std::string Drain(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;)
    text += static_cast<char>(c);
  return text;
}

struct Streams {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
  }
};

int RunHeadless(Streams& s, std::vector<sys::UString> args) {
  sys::SetProgramArguments(u"/opt/kv/KestrovaVers", std::move(args));
  sys::HeadlessWindowSystem ws(s.out, s.err);
  sys::testing::Recorder rec; // clock and shell
  const int code = sys::RunBlock(ws, rec, rec, &KestrovaVersMain);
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
  EXPECT_EQ(RunHeadless(s, {u"no such.ini"}), 0);
  EXPECT_EQ(Drain(s.out), "");
  EXPECT_EQ(Drain(s.err), "Error: Файл no such.ini не найден.\n\n"
                          "Наиболее вероятная причина - неисправность компьютерной сети \n"
                          "Проверьте доступность сетевого каталога: \"\"\n");
}

} // namespace
