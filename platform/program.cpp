/*
 * Runs the program's block with a global application object in place and turns whatever escapes it
 * into a logged message, a box and exit code 1. RunCheckBlock takes its own switches off the
 * command line, opens the output, builds the check run's services over it and then goes through
 * the same RunBlock. Application points to a local of RunBlock, so it is valid only while that
 * function runs.
 */
#include "platform/program.h"

#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "platform/application.h"
#include "platform/check_run.h"
#include "platform/command_line.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace sys {

namespace {

// A standard-library error that escaped, as the last-resort handler names it.
class StdError : public Exception {
public:
  // Keeps the `kind` pointer without copying the text, so it must outlive the object; RunBlock
  // passes literals.
  StdError(const char* kind, UString message) : Exception(std::move(message)), kind_(kind) {}
  const char* ClassName() const override { return kind_; }

private:
  const char* kind_;
};

// Needs Application to be set, so RunBlock calls it from the catch clauses, before the pointer is
// cleared.
void ShowFatal(const Exception& e) {
  const UString module = ExtractFileName(ParamStr(0));
  const UString text = LastResortText(e, module);
  // Logged first: nobody may ever dismiss the box.
  Application->Log().Write(u"Application Error: " + text);
  Application->Windows().FatalBox(u"Application Error", text);
}

} // namespace

int RunBlock(WindowSystem& ws, Clock& clock, Shell& shell, void (*block)(), TCheckOutput* check) {
  int exitCode = 0;
  TApplication app(ws, clock, shell);
  app.SetCheck(check);
  Application = &app;
  try {
    block();
  } catch (const Exception& e) {
    ShowFatal(e);
    // Stands before the std::exception clause, which would otherwise catch bad_alloc as its base
    // class and lose the EOutOfMemory name.
    exitCode = 1;
  } catch (const std::bad_alloc&) {
    ShowFatal(StdError("EOutOfMemory", u"Out of memory"));
    exitCode = 1;
  } catch (const std::exception& e) {
    ShowFatal(StdError("Exception", FromUtf8(e.what())));
    exitCode = 1;
  } catch (...) {
    ShowFatal(StdError("Exception", UString()));
    exitCode = 1;
  }
  app.Log().Write(u"end, exit code " + IntToStr(exitCode));
  Application = nullptr;
  return exitCode;
}

int RunCheckBlock(void (*block)(), std::FILE* (*openOutput)(const UString& file)) {
  // "--check" is the first argument; "--check-output FILE" may follow it.
  int next = 2;
  UString file;
  if (ParamCount() >= 2 && ParamStr(2) == u"--check-output") {
    if (ParamCount() < 3) {
      std::fputs("--check-output needs a file name\n", stderr);
      return TCheckOutput::kWouldFail;
    }
    file = ParamStr(3);
    next = 4;
  }
  std::vector<UString> rest;
  for (int i = next; i <= ParamCount(); ++i)
    rest.push_back(ParamStr(i));
  // Program name and remaining arguments replace the old list, so "--check --check-output out.txt
  // a.ini" leaves the block with a.ini as its first argument.
  SetProgramArguments(ParamStr(0), std::move(rest));
  std::FILE* out = openOutput(file);
  if (out == nullptr) {
    std::fputs(("cannot write " + ToUtf8(file) + ": " + ToUtf8(LastErrorText()) + "\n").c_str(),
               stderr);
    return TCheckOutput::kWouldFail;
  }
  // Declared before the services built over it, so it is destroyed after them.
  TCheckOutput check(out);
  const std::unique_ptr<WindowSystem> windows = MakeCheckWindowSystem(check);
  const std::unique_ptr<Clock> clock = MakeCheckClock();
  const std::unique_ptr<Shell> shell = MakeCheckShell(check);
  const int code = RunBlock(*windows, *clock, *shell, block, &check);
  // An empty name means standard output, which is flushed but left open for the rest of the
  // process.
  if (file.empty())
    std::fflush(out);
  else
    std::fclose(out);
  // RunBlock's 1 for an escaped error becomes kWouldFail; otherwise the check's own exit code
  // stands.
  return code != 0 ? static_cast<int>(TCheckOutput::kWouldFail) : check.ExitCode();
}

} // namespace sys
