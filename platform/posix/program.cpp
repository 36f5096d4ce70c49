#include "platform/program.h"

#include <locale.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/command_line.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/posix/native_path.h"
#include "platform/posix/self_path.h"
#include "platform/qt/launcher_entry.h"
#include "platform/qt/qt_window_system.h"

namespace sys {

namespace {

std::string CurrentDir() {
  std::string buffer(256, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE)
      return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.c_str();
}

void SetCommandLine(int argc, char** argv) {
  SelfPathQuery query;
  query.argv0 = argc > 0 && argv[0] ? argv[0] : "";
  if (const char* path = std::getenv("PATH"))
    query.path = path;
  query.cwd = CurrentDir();
  std::vector<UString> args;
  // An empty argument is skipped, as the command-line rule skips "" between arguments.
  for (int i = 1; i < argc; ++i)
    if (argv[i] && *argv[i])
      args.push_back(FromNativePath(argv[i]));
  SetProgramArguments(FromNativePath(ResolveSelfPath(query)), std::move(args));
}

// A standard-library error that escaped, as the last-resort handler names it.
class StdError : public Exception {
public:
  StdError(const char* kind, UString message) : Exception(std::move(message)), kind_(kind) {}
  const char* ClassName() const override { return kind_; }

private:
  const char* kind_;
};

void ShowFatal(const Exception& e) {
  UString module = ExtractFileName(ParamStr(0));
  Application->Windows().FatalBox(u"Application Error", LastResortText(e, module));
}

} // namespace

int RunProgram(int argc, char** argv, void (*block)()) {
  SetCommandLine(argc, argv);

  // Qt sees only the program's name: its own options must not eat our arguments.
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("KestrovaVers"), nullptr};
  int qtArgc = 1;
  // Qt's accessibility bridge asks for the session bus as soon as a widget changes. Where no
  // bus is to be found, libdbus would autolaunch one that outlives us; an address that fails
  // at once keeps it from that, and the environment is whole again before anything starts.
  const bool noBus = qt::SessionBusAddress().empty();
  if (noBus)
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  QApplication qtApp(qtArgc, qtArgv);
  if (noBus) {
    QAccessible::isActive();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // Qt sets every locale category from the environment; the program wants only the
  // character set (and the system's messages) from it, and C rules for everything else.
  setlocale(LC_ALL, "C");
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");

  int exitCode = 0;
  {
    TApplication app(NativeWindowSystem(), NativeClock(), NativeShell());
    Application = &app;
    try {
      block();
    } catch (const Exception& e) {
      ShowFatal(e);
      exitCode = 1;
    } catch (const std::bad_alloc& e) {
      ShowFatal(StdError("EOutOfMemory", u"Out of memory"));
      exitCode = 1;
    } catch (const std::exception& e) {
      ShowFatal(StdError("Exception", FromUtf8(e.what())));
      exitCode = 1;
    } catch (...) {
      ShowFatal(StdError("Exception", UString()));
      exitCode = 1;
    }
    Application = nullptr;
  }
  qt::ReleaseNativeWindowSystem();
  return exitCode;
}

} // namespace sys
