// program.h on Windows: COM and the Windows window system around the run.
#include "platform/program.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <exception>
#include <new>

#include "platform/application.h"
#include "platform/command_line.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/win32/self.h"
#include "platform/win32/wide.h"

namespace sys {

namespace {

void SetCommandLine() {
  SetProgramArguments(win32::ModulePath(), win32::ArgumentsOf(U(GetCommandLineW())));
}

// A program of the window subsystem has no console of its own: where standard output was
// not handed over (redirected), the lines go to the console of the caller, if it has one.
std::FILE* CallerOutput() {
  const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
  if (given != nullptr && given != INVALID_HANDLE_VALUE)
    return stdout;
  if (AttachConsole(ATTACH_PARENT_PROCESS) && std::freopen("CONOUT$", "w", stdout) != nullptr) {
    SetConsoleOutputCP(CP_UTF8);
    return stdout;
  }
  return stdout;
}

std::FILE* OpenCheckOutput(const UString& file) {
  return file.empty() ? CallerOutput() : _wfopen(W(file), L"w");
}

} // namespace

int RunCheckProgram(int, char**, void (*block)()) {
  SetCommandLine();
  return RunCheckBlock(block, &OpenCheckOutput);
}

int PrintToCaller(const char* line) {
  std::FILE* out = CallerOutput();
  std::fprintf(out, "%s\n", line);
  std::fflush(out);
  return 0;
}

int RunProgram(int, char**, void (*block)()) {
  SetCommandLine();
  // The shell's launch and taskbar list want an apartment-threaded COM.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  const int exitCode = RunBlock(NativeWindowSystem(), NativeClock(), NativeShell(), block);
  return exitCode;
}

} // namespace sys
