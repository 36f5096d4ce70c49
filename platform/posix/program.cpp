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
#include "platform/posix/process_start.h"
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

} // namespace

int RunProgram(int argc, char** argv, void (*block)()) {
  TakeProcessStart(); // before Qt starts any thread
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

  const int exitCode = RunBlock(NativeWindowSystem(), NativeClock(), NativeShell(), block);
  qt::ReleaseNativeWindowSystem();
  return exitCode;
}

} // namespace sys
