/*
 * Tests the help switches, the missing-file message and the branches of RunVers against a window
 * system that records what it is asked to do. A test writes its settings into Program's temporary
 * folder first, then Run builds the application, shows the form and calls RunVers. The assertions
 * compare the recorded labels, bar steps, sleeps and launches.
 */
#include "ui/vers_form.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"
#include "run/help_switch.h"
#include "run/not_found.h"

namespace {

using sys::testing::TempDir;
using sys::testing::TestApplication;
using Log = std::vector<std::string>;

// Everything the window showed after the form was shown.
Log AfterShow(const Log& log) {
  Log out;
  bool shown = false;
  for (const auto& e : log) {
    if (shown)
      out.push_back(e);
    // Updated after the push, so the first "show" entry is itself left out.
    shown = shown || e == "show";
  }
  return out;
}

struct Program {
  // Declared before the application, so it is destroyed after it and the folder outlives the
  // program under test.
  TempDir dir;
  std::unique_ptr<TestApplication> t;
  TVersFm* form = nullptr;
  bool result = false;

  // Starts the program as dir/KestrovaVers with the given arguments.
  void Run(std::vector<sys::UString> args = {}) {
    t = std::make_unique<TestApplication>(dir / u"KestrovaVers.exe", std::move(args));
    form = t->app->CreateForm<TVersFm>();
    form->Show();
    result = form->RunVers();
  }
  const Log& log() { return t->rec.log; }
};

TEST(HelpSwitch, Table) {
  for (std::u16string_view s : {u"/?", u"\\?", u"?", u"/h", u"/H", u"\\help", u"\\H", u"-HELP",
                                u"-help", u"/HeLp", u"-h", u"\\HELP"})
    EXPECT_TRUE(IsHelpSwitch(sys::UString(s))) << sys::ToUtf8(s);
  // Near misses: surrounding blanks, a doubled letter or slash, and a full-width letter that
  // upper-casing does not turn into an ASCII H.
  for (std::u16string_view s :
       {u"-?", u"help", u"/?x", u" /?", u"/? ", u"/hh", u"H", u"//h", u"/ｈ", u""})
    EXPECT_FALSE(IsHelpSwitch(sys::UString(s))) << sys::ToUtf8(s);
}

TEST(NotFoundMessage, ComposedWithLineFeedCarriageReturnBreaks) {
  // A path with no drive part leaves the quotes at the end empty.
  EXPECT_EQ(sys::ToUtf8(NotFoundMessage(u"-?")),
            "Файл -? не найден.\n\r\n\r"
            "Наиболее вероятная причина - неисправность компьютерной сети \n\r"
            "Проверьте доступность сетевого каталога: \"\"");
  const sys::UString d(1, sys::PathDelim);
  // For a network path the drive part is server and share together, without the folder below them.
  const sys::UString share = d + d + u"srv" + d + u"share";
  const sys::UString text = NotFoundMessage(share + d + u"dir" + d + u"a.ini");
  EXPECT_TRUE(text.ends_with(u": \"" + share + u"\"")) << sys::ToUtf8(text);
}

TEST(RunVers, ArgumentBranchSearchesAndReportsAMissingFile) {
  Program p;
  p.dir.Write(u"KestrovaVers.ini", "[PATH]\nPAUSEONSTART=5\n"); // not read with an argument
  p.Run({u"-?", u"second"});
  EXPECT_TRUE(p.result);
  // No sleep or pause label may appear here, which shows that PAUSEONSTART=5 was not read.
  EXPECT_EQ(AfterShow(p.log()), (Log{"label Поиск файла -?", "label repaint",
                                     "error box Error: " + sys::ToUtf8(NotFoundMessage(u"-?"))}));
}

TEST(RunVers, StartupPauseCountsUpThenSearches) {
  Program p;
  p.dir.Write(u"KestrovaVers.ini", "[path]\nactionsfile = missing.ini\nPauseOnStart=3\n");
  p.Run();
  // Section and key names in another case, and blanks around the equals sign, are accepted. The
  // bar goes back to 0 after the last sleep, before the search label.
  EXPECT_EQ(AfterShow(p.log()),
            (Log{"label Ожидание загрузки системы 3 сек.", "label repaint", "bar 0 of 0..3 0 %",
                 "pump", "bar 1 of 0..3 33 %", "pump", "sleep 1000", "bar 2 of 0..3 67 %", "pump",
                 "sleep 1000", "bar 3 of 0..3 100 %", "pump", "sleep 1000", "bar 0 of 0..3 0 %",
                 "bar repaint", "label Поиск файла missing.ini", "label repaint",
                 "error box Error: " + sys::ToUtf8(NotFoundMessage(u"missing.ini"))}));
}

TEST(RunVers, PauseValues) {
  // Hexadecimal is read with a `$` or `0x` prefix, so `$A` waits 10 seconds, and quotes around a
  // number are dropped. Text that is not wholly a number, such as `5s`, gives no pause, nor does a
  // negative value.
  const std::pair<const char*, int> cases[] = {{"10", 10}, {"$A", 10},  {"0xA", 10}, {"0XA", 10},
                                               {"-5", 0},  {"abc", 0},  {"5s", 0},   {"", 0},
                                               {"0", 0},   {"\"2\"", 2}};
  for (auto [value, seconds] : cases) {
    Program p;
    p.dir.Write(u"KestrovaVers.ini",
                std::string("[PATH]\nPAUSEONSTART=") + value + "\nACTIONSFILE=nothing-here.ini\n");
    p.Run();
    EXPECT_EQ(p.t->rec.Only("sleep").size(), static_cast<size_t>(seconds)) << value;
    const auto texts = p.t->rec.Only("label Ожидание");
    if (seconds > 0) {
      ASSERT_EQ(texts.size(), 1u) << value;
      EXPECT_EQ(texts[0], "label Ожидание загрузки системы " + std::to_string(seconds) + " сек.");
    } else {
      EXPECT_TRUE(texts.empty()) << value;
    }
  }
}

TEST(RunVers, EmptySettingsFileIsItsOwnActionFile) {
  Program p;
  p.dir.Write(u"KestrovaVers.ini", "");
  p.Run();
  EXPECT_TRUE(p.result);
  // The settings file itself was run: an empty action file still launches (nothing).
  EXPECT_EQ(p.t->rec.Only("shell"), (Log{"shell open||||1"}));
  // With no ACTIONSFILE key, the path searched for is the settings file's own.
  EXPECT_EQ(p.t->rec.Only("label Поиск"),
            (Log{"label Поиск файла " + sys::ToUtf8(p.dir / u"KestrovaVers.ini")}));
}

TEST(RunVers, CloseRequestDuringThePauseChangesNothing) {
  Program p;
  p.dir.Write(u"run.ini", "[RUN]\nFILENAME=app\n");
  p.dir.Write(u"KestrovaVers.ini",
              "[PATH]\nPAUSEONSTART=2\nACTIONSFILE=" + sys::ToUtf8(p.dir / u"run.ini") + "\n");
  // The steps of Program::Run are spelled out because the pump hook needs an existing application
  // and must be in place before RunVers.
  p.t = std::make_unique<TestApplication>(p.dir / u"KestrovaVers.exe");
  p.form = p.t->app->CreateForm<TVersFm>();
  // The pause pumps messages as it counts, so the close request arrives in the middle of it; both
  // sleeps and the launch must still follow.
  p.t->rec.onPump = [&] { p.t->rec.RequestClose(); };
  p.form->Show();
  EXPECT_TRUE(p.form->RunVers());
  EXPECT_EQ(p.t->rec.Only("sleep").size(), 2u);
  EXPECT_EQ(p.t->rec.Only("shell"), (Log{"shell open|app|||1"}));
  EXPECT_TRUE(p.t->app->Terminated());
}

TEST(RunVers, HelpBranch) {
  // Help is reached both with no arguments and no settings file, and with a help switch, where the
  // second argument is ignored.
  for (const auto& args : std::vector<std::vector<sys::UString>>{{}, {u"/?", u"x.ini"}}) {
    Program p;
    p.Run(args);
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.t->rec.memoLines.size(), 107u);
    // The caret and focus calls must come after the last help line is written.
    const Log tail(p.log().end() - 2, p.log().end());
    EXPECT_EQ(tail, (Log{"memo selstart 1", "memo focus"}));
  }
}

} // namespace
