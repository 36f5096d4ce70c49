/*
 * Drives whole update runs through the form and compares what the recording window system noted
 * with the exact lines expected. Each run writes an action file into a temporary folder and hands
 * it to MakeVersControl, which goes through settings, copying, the final pause and the launch in
 * that order. The results are read back from the recorder's log and the form's fields. A launch is
 * one "shell" line: operation, then file, parameters, directory and show command, parted by bars.
 */
#include "ui/vers_form.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"

namespace {

using sys::testing::TempDir;
using sys::testing::TestApplication;
using Log = std::vector<std::string>;

// The order of the members matters: the form is created through t.app, so t must be initialised
// before it.
struct UpdateRunFixture {
  TempDir dir;
  TestApplication t;
  TVersFm* form = t.app->CreateForm<TVersFm>();

  void Go(const std::string& actionFile) {
    dir.Write(u"action.ini", actionFile);
    form->MakeVersControl(dir / u"action.ini");
  }
  Log Shell() { return t.rec.Only("shell"); }
};

// A missing Operation falls back to "open", while one present but empty stays empty. Blanks around
// a value are dropped but those inside it stay, and an empty ShowCmd gives 1.
TEST(UpdateRun, LaunchArgumentsFromRun) {
  struct Case {
    const char* file;
    const char* shell;
  } cases[] = {
      {"", "shell open||||1"},
      {"[RUN]\nOperation=\n", "shell ||||1"},
      {"[run]\nfilename = /opt/app/x\nParameters= -a  \"b c\" \nDirectory=/opt/app\n"
       "ShowCmd= sw_showmaximized\nOperation=print\n",
       "shell print|/opt/app/x|-a  \"b c\"|/opt/app|3"},
      // The last of two RUN sections counts; quotes are not removed.
      {"[RUN]\nFILENAME=first\n[RUN]\nFILENAME=\"second\"\n", "shell open|\"second\"|||1"},
      // Lines before any section, and a line with text after "]", are no keys.
      {"FILENAME=no\n[RUN] x\n[RUN]\n;FILENAME=no\nFILENAME\n", "shell open||||1"},
  };
  for (const auto& c : cases) {
    UpdateRunFixture r;
    r.Go(c.file);
    EXPECT_EQ(r.Shell(), Log{c.shell}) << c.file;
    // The launch text is the last one written, just before RunShell, so it still stands when the
    // run returns.
    EXPECT_EQ(r.form->Label1->Caption(), u"Запуск программы");
  }
}

TEST(UpdateRun, SettingsReachTheWindowFields) {
  // 0x64 and $64 both read as 100, while "100ms" is no number and gives the default 0. The flag is
  // read as a number too: -1 sets it, the word True does not.
  const struct {
    const char* setup;
    int waitFile, wait;
    bool notVerify;
  } cases[] = {
      {"WaitTime = 100\nWaitTimeFile=0x64\nNOTVERIFYFILEDATE=1", 100, 100, true},
      {"WaitTime=100ms\nWaitTimeFile=$64\nNOTVERIFYFILEDATE=True", 100, 0, false},
      {"WaitTime=-5\nNOTVERIFYFILEDATE=-1", 0, -5, true},
      {"NOTVERIFYFILEDATE=0x1", 0, 0, true},
      {"NOTVERIFYFILEDATE=False", 0, 0, false},
  };
  for (const auto& c : cases) {
    UpdateRunFixture r;
    r.Go(std::string("[VERSSETUP]\n") + c.setup + "\n");
    EXPECT_EQ(r.form->pWaitTimeFile, c.waitFile) << c.setup;
    EXPECT_EQ(r.form->pWaitTime, c.wait) << c.setup;
    EXPECT_EQ(r.form->NOTVERIFYFILEDATE, c.notVerify) << c.setup;
    const Log sleeps = r.t.rec.Only("sleep");
    // A negative WaitTime reaches the field unchanged but causes no sleep. WaitTimeFile adds none
    // here, since without entries the copy phase is not entered.
    EXPECT_EQ(sleeps, c.wait > 0 ? Log{"sleep " + std::to_string(c.wait)} : Log{}) << c.setup;
  }
}

TEST(UpdateRun, NoEntriesLeavesBarAndTaskbarAlone) {
  UpdateRunFixture r;
  r.Go("[VERSSETUP]\nWaitTime=7\n[VERSFILES]\n; only a comment\n");
  EXPECT_EQ(r.t.rec.log,
            (Log{"form 395x74", "sleep 7", "label Запуск программы", "shell open||||1"}));
}

TEST(UpdateRun, ThreeEntriesStepTheBarWithTaskbarOnOnlyDuringTheLoop) {
  UpdateRunFixture r;
  r.dir.Write(u"v/a.txt", "new");
  // Folder and entry are joined as plain text, so the folder must end in a delimiter: without it,
  // v and a.txt would give va.txt.
  const std::string v = sys::ToUtf8(r.dir / u"v") + std::string(1, char(sys::PathDelim));
  const std::string l = sys::ToUtf8(r.dir / u"l") + std::string(1, char(sys::PathDelim));
  r.Go("[VERSSETUP]\nVERSFOLDER=" + v + "\nLOCALFOLDER=" + l +
       "\nWaitTimeFile=5\n[VERSFILES]\na.txt\nb.txt\n c d.txt \n");
  // The bar steps for each entry, whether or not its source exists: 1 of 3 shows 33 %, 2 of 3
  // shows 67 %. The pause follows the last entry as well.
  EXPECT_EQ(r.t.rec.log, (Log{"form 395x74",
                              "pump",
                              "bar 0 of 0..3 0 %",
                              "taskbar 0/3",
                              "label Поиск новых версий: a.txt",
                              "label repaint",
                              "bar 1 of 0..3 33 %",
                              "taskbar 1/3",
                              "bar repaint",
                              "pump",
                              "sleep 5",
                              "label Поиск новых версий: b.txt",
                              "label repaint",
                              "bar 2 of 0..3 67 %",
                              "taskbar 2/3",
                              "bar repaint",
                              "pump",
                              "sleep 5",
                              "label Поиск новых версий: c d.txt",
                              "label repaint",
                              "bar 3 of 0..3 100 %",
                              "taskbar 3/3",
                              "bar repaint",
                              "pump",
                              "sleep 5",
                              "taskbar off",
                              "label Запуск программы",
                              "shell open||||1"}));
  // The local folder does not exist: nothing is created for the copy.
  EXPECT_FALSE(r.dir.Exists(u"l"));
}

TEST(UpdateRun, MaskInMissingVersionsFolderEndsTheRunWithAnIoError) {
  UpdateRunFixture r;
  const std::string v = sys::ToUtf8(r.dir / u"missing") + std::string(1, char(sys::PathDelim));
  r.dir.Write(u"action.ini", "[VERSSETUP]\nVERSFOLDER=" + v +
                                 "\n[VERSFILES]\nplain.txt\n*.dll\nlater.txt\n[RUN]\nFILENAME=x\n");
  // plain.txt is merely not found, but the mask makes ListFilesByMask change into the missing
  // folder, which throws. Nothing on the way up catches it, so the later entry, the taskbar's
  // switch-off and the launch are not reached.
  EXPECT_THROW(r.form->MakeVersControl(r.dir / u"action.ini"), sys::EInOutError);
  EXPECT_TRUE(r.Shell().empty());
  EXPECT_TRUE(r.t.rec.Only("label Поиск новых версий: later").empty());
  EXPECT_TRUE(r.t.rec.Only("taskbar off").empty());
}

} // namespace
