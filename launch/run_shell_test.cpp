/*
 * Checks that RunShell hands its arguments to the shell in the shell's order and returns the
 * result untouched, once with a capturing shell and once with the recorder.
 */
#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "platform/testing/recording_window_system.h"
#include "ui/vers_form.h"

namespace {

struct CapturingShell : sys::Shell {
  void* owner = nullptr;
  std::vector<sys::UString> args;
  int showCmd = -1;
  int Execute(void* o, const sys::UString& operation, const sys::UString& file,
              const sys::UString& parameters, const sys::UString& directory, int show) override {
    owner = o;
    args = {operation, file, parameters, directory};
    showCmd = show;
    // A value below 33 takes the failure path in RunShell, which must still return it as it is.
    return 7;
  }
};

TEST(RunShell, PassesTheRequestInTheShellsOrderWithTheApplicationWindowAsOwner) {
  sys::SetProgramArguments(u"/opt/kv/KestrovaVers", {});
  sys::testing::Recorder rec;
  CapturingShell shell;
  sys::TApplication app(rec, rec, shell);
  // RunShell finds the shell and the owner window through this global, not through the form's own
  // reference.
  sys::Application = &app;
  TVersFm* form = app.CreateForm<TVersFm>();

  const int32_t result =
      form->RunShell(u"/opt/app/Kestro", u"a \"b c\"", u"/opt/app", 3, u"explore");

  EXPECT_EQ(result, 7); // unexamined
  EXPECT_EQ(shell.owner, app.Handle());
  EXPECT_NE(shell.owner, static_cast<void*>(form));
  const std::vector<sys::UString> expected = {u"explore", u"/opt/app/Kestro", u"a \"b c\"",
                                              u"/opt/app"};
  EXPECT_EQ(shell.args, expected);
  EXPECT_EQ(shell.showCmd, 3);
  // The application object is local to this test, so the global must not keep pointing at it.
  sys::Application = nullptr;
}

TEST(RunShell, EmptyTextsStayEmptyAndTheResultComesBackAsItIs) {
  sys::testing::TestApplication t;
  TVersFm* form = t.app->CreateForm<TVersFm>();
  t.rec.shellResult = 2;
  EXPECT_EQ(form->RunShell(u"", u"", u"", 1, u""), 2);
  EXPECT_EQ(t.rec.Only("shell"), std::vector<std::string>{"shell ||||1"});
}

} // namespace
