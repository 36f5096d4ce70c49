// window_system.h's NativeShell on Windows: ShellExecuteW.
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"
#include "platform/window_system.h"

namespace sys {

namespace {

class Win32Shell final : public Shell {
public:
  // Empty texts go as empty strings, never as null pointers. The file and the folder go as
  // given: the shell takes no long form.
  int Execute(void* owner, const UString& operation, const UString& file, const UString& parameters,
              const UString& directory, int showCmd) override {
    const HINSTANCE result = ShellExecuteW(static_cast<HWND>(owner), W(operation), W(file),
                                           W(parameters), W(directory), showCmd);
    return static_cast<int>(reinterpret_cast<INT_PTR>(result));
  }
};

} // namespace

Shell& NativeShell() {
  static Win32Shell shell;
  return shell;
}

} // namespace sys
