// window_system.h's NativeShell on Windows: ShellExecuteW.
#include <windows.h>

#include <shellapi.h>

#include "platform/sys_error.h"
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
    SetLastError(0);
    const HINSTANCE result = ShellExecuteW(static_cast<HWND>(owner), W(operation), W(file),
                                           W(parameters), W(directory), showCmd);
    const int code = static_cast<int>(reinterpret_cast<INT_PTR>(result));
    error_ = code > 32 ? 0 : GetLastError();
    if (code <= 32 && error_ == 0)
      error_ = ErrorOf(code);
    return code;
  }
  UString FailureText() override {
    if (error_ == 0)
      return UString();
    return SysErrorMessage(static_cast<int>(error_)) + u" (" +
           IntToStr(static_cast<int64_t>(error_)) + u")";
  }

private:
  // The system error that a small result of ShellExecuteW stands for.
  static DWORD ErrorOf(int code) {
    switch (code) {
    case 0:
      return ERROR_OUTOFMEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      return static_cast<DWORD>(code); // 2, 3, 5, 8, 11: the system's own numbers
    }
  }

  DWORD error_ = 0;
};

} // namespace

Shell& NativeShell() {
  static Win32Shell shell;
  return shell;
}

} // namespace sys
