// program.h on Linux: the Qt application, or standard streams where no display can be opened.
#include "platform/program.h"

#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/command_line.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/headless_window_system.h"
#include "platform/posix/display.h"
#include "platform/posix/native_path.h"
#include "platform/posix/process_start.h"
#include "platform/posix/self_path.h"
#include "platform/qt/display_loss.h"
#include "platform/qt/launcher_entry.h"
#include "platform/qt/window_system.h"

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

// The platforms that Qt is to try, empty for its own choice; nullopt when no display can be
// had. A display that Qt cannot reach after all ends in its offscreen platform, never in an
// abort.
std::optional<std::string> QtPlatforms() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen && *chosen)
    return std::string(chosen) + ";offscreen";
  if (CanConnectX11()) {
    // Qt's choice ends in X where nothing else serves; outside a Wayland session it is X, and
    // then named with the fallback, for a display that goes before Qt has reached it.
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (session && std::string(session) == "wayland")
      return std::string();
    return std::string("xcb;offscreen");
  }
  if (CanConnectWayland())
    return std::string("wayland;offscreen");
  return std::nullopt;
}

bool IsWindowless(const QString& platform) {
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Whether Qt's first try is a platform without windows ("offscreen", or "minimal:size=…" with
// its options), where a run has standard streams in place of the window anyway.
bool AsksForWindowless(const std::string& platforms) {
  const std::string first = platforms.substr(0, platforms.find_first_of(";:"));
  return IsWindowless(QString::fromStdString(first));
}

// What Qt says while it looks for a display. Told only when a display was found: without one,
// the failed tries are what the run without a window already answers.
std::vector<QByteArray>& HeldMessages() {
  static std::vector<QByteArray> held;
  return held;
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
  if (type == QtFatalMsg) // the last word before Qt aborts
    std::fprintf(stderr, "%s\n", text.constData());
  else
    HeldMessages().push_back(text);
}

// The Qt application, or none where no window can be had.
std::unique_ptr<QApplication> StartQt(int& qtArgc, char** qtArgv) {
  const std::optional<std::string> platforms = QtPlatforms();
  // Made only to be torn down again, a windowless Qt application would cost a run ~8 ms.
  if (!platforms || AsksForWindowless(*platforms))
    return nullptr;
  // Qt reads its platforms from the environment; the program that the run starts gets the
  // environment as it came.
  const char* given = std::getenv("QT_QPA_PLATFORM");
  const std::optional<std::string> chosen =
      given ? std::optional<std::string>(given) : std::nullopt;
  if (!platforms->empty())
    setenv("QT_QPA_PLATFORM", platforms->c_str(), 1);
  // Qt's accessibility bridge asks for the session bus as soon as a widget changes. Where no
  // bus is to be found, libdbus would autolaunch one that outlives us; an address that fails
  // at once keeps it from that, and the environment is whole again before anything starts.
  const bool noBus = qt::SessionBusAddress().empty();
  if (noBus)
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  const QtMessageHandler told = qInstallMessageHandler(&HoldMessage);
  auto qtApp = std::make_unique<QApplication>(qtArgc, qtArgv);
  qInstallMessageHandler(told);
  if (chosen)
    setenv("QT_QPA_PLATFORM", chosen->c_str(), 1);
  else
    unsetenv("QT_QPA_PLATFORM");
  const bool windows = !IsWindowless(QGuiApplication::platformName());
  if (noBus) {
    if (windows)
      QAccessible::isActive();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  if (windows)
    for (const QByteArray& message : HeldMessages())
      std::fprintf(stderr, "%s\n", message.constData());
  HeldMessages().clear();
  if (!windows)
    return nullptr;
  return qtApp;
}

std::FILE* OpenCheckOutput(const UString& file) {
  return file.empty() ? stdout : std::fopen(ToNativePath(file).c_str(), "w");
}

} // namespace

int RunCheckProgram(int argc, char** argv, void (*block)()) {
  SetCommandLine(argc, argv);
  // No Qt: the character set and the system's messages come from the environment as they
  // would with it.
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  return RunCheckBlock(block, &OpenCheckOutput);
}

int PrintToCaller(const char* line) {
  std::printf("%s\n", line);
  return 0;
}

int RunProgram(int argc, char** argv, void (*block)()) {
  TakeProcessStart(); // before Qt starts any thread
  // Output that nobody reads any more (a pipe closed at its other end) is dropped: the run
  // and its exit code do not depend on it. The program that the run starts gets the
  // default back (shell.cpp).
  signal(SIGPIPE, SIG_IGN);
  SetCommandLine(argc, argv);

  // Qt sees only a name: its own options must not eat our arguments. The installed entry's
  // name, not the one we were started by (a link "upd"), since Qt makes the window's X11 class
  // (WM_CLASS) of it, by which docks match the window to the entry's StartupWMClass.
  char* qtArgv[] = {const_cast<char*>("KestrovaVers"), nullptr};
  int qtArgc = 1;
  std::unique_ptr<QApplication> qtApp = StartQt(qtArgc, qtArgv);
  // Qt sets every locale category from the environment; the program wants only the
  // character set (and the system's messages) from it, and C rules for everything else.
  setlocale(LC_ALL, "C");
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");

  if (!qtApp)
    return RunBlock(StandardStreamsWindowSystem(), NativeClock(), NativeShell(), block);

  qt::WatchDisplay(&qt::XDisplayBroken);
  qt::LostDisplayWindowSystem windows(NativeWindowSystem(), StandardStreamsWindowSystem());
  const int exitCode = RunBlock(windows, NativeClock(), NativeShell(), block);
  qt::SetExitCodeOnLoss(exitCode);
  if (qt::DisplayLost()) { // Qt is in no state to be torn down, nor entered again
    std::fflush(nullptr);
    _exit(exitCode);
  }
  qt::ReleaseNativeWindowSystem();
  return exitCode;
}

} // namespace sys
