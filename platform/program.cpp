#include "platform/program.h"

#include <exception>
#include <new>

#include "platform/application.h"
#include "platform/command_line.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace sys {

namespace {

// A standard-library error that escaped, as the last-resort handler names it.
class StdError : public Exception {
public:
  StdError(const char* kind, UString message) : Exception(std::move(message)), kind_(kind) {}
  const char* ClassName() const override { return kind_; }

private:
  const char* kind_;
};

void ShowFatal(const Exception& e) {
  const UString module = ExtractFileName(ParamStr(0));
  const UString text = LastResortText(e, module);
  // Logged first: nobody may ever dismiss the box.
  Application->Log().Write(u"Application Error: " + text);
  Application->Windows().FatalBox(u"Application Error", text);
}

} // namespace

int RunBlock(WindowSystem& ws, Clock& clock, Shell& shell, void (*block)()) {
  int exitCode = 0;
  TApplication app(ws, clock, shell);
  Application = &app;
  try {
    block();
  } catch (const Exception& e) {
    ShowFatal(e);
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

} // namespace sys
