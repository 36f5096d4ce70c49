/* Started by KestrovaVers in the end-to-end tests: appends one JSON line with its raw command
   line, its arguments, its working folder, the computer's name and its show command to the file
   that KV_RECORD names (else to its own path followed by ".record"), then ends. */
#include <windows.h>

#include <stdlib.h>

#include "json_out.h"

int wmain(int argc, wchar_t** argv) {
  static wchar_t target[32768];
  DWORD n = GetEnvironmentVariableW(L"KV_RECORD", target, 32768);
  if (n == 0 || n >= 32768) {
    n = GetModuleFileNameW(NULL, target, 32768 - 8);
    wcscpy(target + n, L".record");
  }
  HANDLE h = CreateFileW(target, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE)
    return 2;
  static wchar_t cwd[32768];
  DWORD cwdLength = GetCurrentDirectoryW(32768, cwd);
  STARTUPINFOW si;
  GetStartupInfoW(&si);

  out_raw(h, "{\"commandline\": ");
  out_wstr(h, GetCommandLineW());
  out_raw(h, ", \"argv\": [");
  for (int i = 0; i < argc; ++i) {
    if (i > 0)
      out_raw(h, ", ");
    out_wstr(h, argv[i]);
  }
  out_raw(h, "], \"cwd\": ");
  out_string(h, cwd, cwdLength < 32768 ? cwdLength : 0);
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(computer, &computerLength))
    computerLength = 0;
  out_raw(h, ", \"computer\": ");
  out_string(h, computer, computerLength);
  out_raw(h, ", \"show\": ");
  out_int(h, (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1);
  out_raw(h, "}\n");
  CloseHandle(h);
  return 0;
}
