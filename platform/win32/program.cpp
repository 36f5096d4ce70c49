// program.h on Windows: COM and the Windows window system around the run.
#include "platform/program.h"

#include <windows.h>

#include <objbase.h>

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

} // namespace

int RunProgram(int, char**, void (*block)()) {
  SetCommandLine();
  // The shell's launch and taskbar list want an apartment-threaded COM.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  const int exitCode = RunBlock(NativeWindowSystem(), NativeClock(), NativeShell(), block);
  return exitCode;
}

} // namespace sys
