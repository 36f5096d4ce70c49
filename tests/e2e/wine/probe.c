/* Reads the windows of other processes for the end-to-end tests under Wine.
     probe list          every top-level window as one JSON line: title, class, process,
                         rectangles, styles, owner and, for visible ones, the child controls
                         with their texts (WM_GETTEXT) and progress bar positions
     probe close HWND    posts WM_CLOSE to a window, as the system's close command does
     probe hold FILE S   opens FILE for writing, letting others read and write, prints
                         "held" and keeps it open for S seconds
     probe start EXE CMD starts EXE with exactly the command line CMD, waits for it and
                         exits with its exit code
     probe text-delay TITLE N S
                         prints "watching", waits up to S seconds for a visible window titled
                         TITLE, then prints the milliseconds from when it was first seen until
                         its edit control holds N line breaks (-1 when it does not in time) */
#include <windows.h>

#include <commctrl.h>
#include <stdlib.h>

#include "json_out.h"

static HANDLE out;

/* A window's text. Only an edit control keeps its text to itself and has to be asked
   (WM_GETTEXT, answered once the owner pumps messages); every other window's text is read
   from the system without waiting for a program that is busy or asleep. */
static void out_text_of(HWND w) {
  wchar_t cls[64];
  GetClassNameW(w, cls, 64);
  if (_wcsicmp(cls, L"Edit") != 0) {
    static wchar_t text[32768];
    int n = InternalGetWindowText(w, text, 32768);
    out_string(out, text, n > 0 ? (size_t)n : 0);
    return;
  }
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    out_raw(out, "null");
    return;
  }
  wchar_t* text = (wchar_t*)calloc(length + 1, sizeof(wchar_t));
  DWORD_PTR got = 0;
  SendMessageTimeoutW(w, WM_GETTEXT, length + 1, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &got);
  out_string(out, text, got);
  free(text);
}

/* A message answered by the window's owner, or -1 when it does not answer in time. */
static long long ask(HWND w, UINT msg, WPARAM wp) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(w, msg, wp, 0, SMTO_ABORTIFHUNG, 5000, &result))
    return -1;
  return (long long)result;
}

static void out_rect(const char* name, RECT r) {
  out_raw(out, ", \"");
  out_raw(out, name);
  out_raw(out, "\": [");
  out_int(out, r.left);
  out_raw(out, ", ");
  out_int(out, r.top);
  out_raw(out, ", ");
  out_int(out, r.right - r.left);
  out_raw(out, ", ");
  out_int(out, r.bottom - r.top);
  out_raw(out, "]");
}

static void out_common(HWND w) {
  wchar_t cls[256];
  int n = GetClassNameW(w, cls, 256);
  out_raw(out, "\"hwnd\": ");
  out_int(out, (long long)(INT_PTR)w);
  out_raw(out, ", \"class\": ");
  out_string(out, cls, n > 0 ? (size_t)n : 0);
  out_raw(out, ", \"text\": ");
  out_text_of(w);
  RECT r;
  GetWindowRect(w, &r);
  out_rect("rect", r);
  out_raw(out, ", \"style\": ");
  out_int(out, (long long)(DWORD)GetWindowLongW(w, GWL_STYLE));
  out_raw(out, ", \"exstyle\": ");
  out_int(out, (long long)(DWORD)GetWindowLongW(w, GWL_EXSTYLE));
  out_raw(out, ", \"visible\": ");
  out_raw(out, IsWindowVisible(w) ? "true" : "false");
  out_raw(out, ", \"enabled\": ");
  out_raw(out, IsWindowEnabled(w) ? "true" : "false");
  if (wcscmp(cls, PROGRESS_CLASSW) == 0) {
    out_raw(out, ", \"position\": ");
    out_int(out, ask(w, PBM_GETPOS, 0));
    out_raw(out, ", \"low\": ");
    out_int(out, ask(w, PBM_GETRANGE, TRUE));
    out_raw(out, ", \"high\": ");
    out_int(out, ask(w, PBM_GETRANGE, FALSE));
  }
}

static int first_child;

static BOOL CALLBACK child(HWND w, LPARAM parent) {
  if (GetParent(w) != (HWND)parent)
    return TRUE;
  out_raw(out, first_child ? "{" : ", {");
  first_child = 0;
  out_common(w);
  out_raw(out, ", \"id\": ");
  out_int(out, GetDlgCtrlID(w));
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(HWND_DESKTOP, (HWND)parent, (POINT*)&r, 2);
  out_rect("client_rect", r);
  out_raw(out, "}");
  return TRUE;
}

static BOOL CALLBACK top(HWND w, LPARAM unused) {
  (void)unused;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == GetCurrentProcessId())
    return TRUE;
  out_raw(out, "{");
  out_common(w);
  out_raw(out, ", \"pid\": ");
  out_int(out, pid);
  HWND owner = GetWindow(w, GW_OWNER);
  out_raw(out, ", \"owner\": ");
  out_int(out, (long long)(INT_PTR)owner);
  out_raw(out, ", \"owner_text\": ");
  if (owner)
    out_text_of(owner);
  else
    out_raw(out, "null");
  RECT client;
  GetClientRect(w, &client);
  out_rect("client", client);
  out_raw(out, ", \"focus_child\": ");
  GUITHREADINFO gui;
  memset(&gui, 0, sizeof gui);
  gui.cbSize = sizeof gui;
  DWORD thread = GetWindowThreadProcessId(w, NULL);
  if (GetGUIThreadInfo(thread, &gui) && gui.hwndFocus)
    out_int(out, (long long)(INT_PTR)gui.hwndFocus);
  else
    out_raw(out, "null");
  out_raw(out, ", \"children\": [");
  if (IsWindowVisible(w)) {
    first_child = 1;
    EnumChildWindows(w, child, (LPARAM)w);
  }
  out_raw(out, "]}\n");
  return TRUE;
}

/* Line breaks in an edit control's text, asked of its owner; -1 when it does not answer. */
static int line_breaks(HWND edit) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return -1;
  wchar_t* text = (wchar_t*)calloc(length + 1, sizeof(wchar_t));
  DWORD_PTR got = 0;
  SendMessageTimeoutW(edit, WM_GETTEXT, length + 1, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &got);
  int n = 0;
  for (DWORD_PTR i = 0; i + 1 < got; ++i)
    n += text[i] == L'\r' && text[i + 1] == L'\n';
  free(text);
  return n;
}

/* The window's title is read from the system, so it is seen at once, also while its owner is
   busy; its edit control's text comes only once the owner answers. */
static int text_delay(const wchar_t* title, int lines, ULONGLONG timeout) {
  out_raw(out, "watching\n");
  const ULONGLONG start = GetTickCount64();
  HWND w = NULL;
  while (!(w = FindWindowW(NULL, title)) || !IsWindowVisible(w)) {
    if (GetTickCount64() - start > timeout)
      return 1;
    Sleep(2);
  }
  const ULONGLONG seen = GetTickCount64();
  for (;;) {
    HWND edit = FindWindowExW(w, NULL, L"Edit", NULL);
    if (edit && line_breaks(edit) >= lines)
      break;
    if (GetTickCount64() - seen > timeout) {
      out_raw(out, "-1\n");
      return 0;
    }
    Sleep(2);
  }
  out_int(out, (long long)(GetTickCount64() - seen));
  out_raw(out, "\n");
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc >= 2 && wcscmp(argv[1], L"list") == 0) {
    EnumWindows(top, 0);
    return 0;
  }
  if (argc >= 3 && wcscmp(argv[1], L"close") == 0) {
    HWND w = (HWND)(INT_PTR)_wtoi64(argv[2]);
    return PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (argc >= 4 && wcscmp(argv[1], L"hold") == 0) {
    HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE)
      return 1;
    out_raw(out, "held\n");
    Sleep((DWORD)_wtoi(argv[3]) * 1000);
    CloseHandle(f);
    return 0;
  }
  if (argc >= 4 && wcscmp(argv[1], L"start") == 0) {
    size_t n = wcslen(argv[3]);
    wchar_t* line = (wchar_t*)calloc(n + 1, sizeof(wchar_t));
    memcpy(line, argv[3], n * sizeof(wchar_t));
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(argv[2], line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
      return 125;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 126;
    GetExitCodeProcess(pi.hProcess, &code);
    return (int)code;
  }
  if (argc >= 5 && wcscmp(argv[1], L"text-delay") == 0)
    return text_delay(argv[2], _wtoi(argv[3]), (ULONGLONG)_wtoi(argv[4]) * 1000);
  out_raw(GetStdHandle(STD_ERROR_HANDLE),
          "usage: probe list | close HWND | hold FILE S | start EXE CMD | text-delay TITLE N S\n");
  return 2;
}
