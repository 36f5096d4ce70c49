/*
 * Launches a program through the application's shell and records the outcome in the run log.
 * RunShell passes the request on, lets LogLaunch word the result and hands the number back
 * unchanged. A failure is described by the shell's own text or, where that is empty, by the table
 * in ShellErrorText.
 */
#include "platform/run_log.h"
#include "ui/vers_form.h"

namespace {

// What ShellExecuteW's small results mean, for the log.
const char16_t* ShellErrorText(int32_t code) {
  switch (code) {
  case 0:
    return u"out of memory or resources";
  case 2:
    return u"file not found";
  case 3:
    return u"path not found";
  case 5:
    return u"access denied";
  case 8:
    return u"out of memory";
  case 11:
    return u"not a program that can be started";
  case 26:
    return u"sharing violation";
  case 27:
    return u"file association incomplete";
  case 28:
  case 29:
  case 30:
    return u"DDE transaction failed";
  case 31:
    return u"no program is associated with this file";
  case 32:
    return u"library not found";
  default:
    return u"error";
  }
}

void LogLaunch(sys::TRunLog& log, int32_t result, const sys::UString& reason,
               const sys::UString& FileName, const sys::UString& Parameters,
               const sys::UString& Directory, const sys::UString& Operation) {
  // With the log off, none of the text below is put together.
  if (!log.Active())
    return;
  const sys::UString what = FileName + u"; parameters: " + Parameters + u"; folder: " +
                            (Directory.empty() ? u"(current)" : Directory) + u"; verb: " +
                            Operation;
  // The shell counts only results above 32 as a start: 33 is logged as started, while 32 without a
  // reason text becomes "library not found (32)".
  if (result > 32)
    log.Write(u"started " + what);
  else if (FileName.empty())
    log.Write(u"nothing started: no FILENAME in [RUN]");
  else
    log.Write(u"nothing started: " + what + u": " +
              (reason.empty() ? ShellErrorText(result) + (u" (" + sys::IntToStr(result) + u")")
                              : reason));
}

} // namespace

// The shell takes the verb first; the owner is the application window, not the form.
int32_t TVersFm::RunShell(const sys::UString& FileName, const sys::UString& Parameters,
                          const sys::UString& Directory, int32_t ShowCmd,
                          const sys::UString& Operation) {
  sys::Shell& shell = sys::Application->TheShell();
  const int32_t result = shell.Execute(sys::Application->Handle(), Operation, FileName, Parameters,
                                       Directory, ShowCmd);
  // The failure text is asked for right after the failed call and only then; a successful start
  // passes an empty reason.
  LogLaunch(app_.Log(), result, result > 32 ? sys::UString() : shell.FailureText(), FileName,
            Parameters, Directory, Operation);
  return result;
}
