// window_system.h's NativeWindowSystem on Windows: the Win32 window and common controls.
#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/win32/wide.h"
#include "platform/win32/window_system.h"

namespace sys::win32 {

namespace {

const wchar_t kAppClass[] = L"KestrovaVersApplication";
const wchar_t kFormClass[] = L"TVersFm";

constexpr int kLabelId = 1;
constexpr int kBarId = 2;
constexpr int kMemoId = 3;
// The control's own range; the layer above gives the share done.
constexpr int kBarSteps = 1000;
// A memo's size before the program sets one.
constexpr int kMemoWidth = 185, kMemoHeight = 89;

constexpr DWORD kNoneStyle = WS_POPUP | WS_CLIPCHILDREN;
constexpr DWORD kNoneExStyle = 0;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;

void RegisterClasses() {
  static bool done = false;
  if (done)
    return;
  done = true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  if (!wc.hIcon)
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.lpfnWndProc = DefWindowProcW; // replaced once the window knows its owner object
  wc.lpszClassName = kAppClass;
  RegisterClassExW(&wc);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
}

template <class T> void Attach(HWND hwnd, T* self, WNDPROC proc) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

template <class T> T* Owner(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

RECT Union(const RECT& a, const RECT& b) {
  if (IsRectEmpty(&a))
    return b;
  if (IsRectEmpty(&b))
    return a;
  RECT r;
  UnionRect(&r, &a, &b);
  return r;
}

// The themed bar animates a rise over a while, but draws a fall at once: a rise goes one step
// too far first, so the bar shows the new position when it is next painted.
void SetBarSteps(HWND bar, int steps) {
  const int current = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
  if (steps > current) {
    if (steps < kBarSteps) {
      SendMessageW(bar, PBM_SETPOS, steps + 1, 0);
    } else {
      SendMessageW(bar, PBM_SETRANGE32, 0, kBarSteps + 1);
      SendMessageW(bar, PBM_SETPOS, kBarSteps + 1, 0);
      SendMessageW(bar, PBM_SETRANGE32, 0, kBarSteps);
    }
  }
  SendMessageW(bar, PBM_SETPOS, steps, 0);
}

int BarSteps(const ProgressView& v) {
  const double range = v.max - v.min;
  if (!(range > 0))
    return 0;
  const double share = std::clamp((v.position - v.min) / range, 0.0, 1.0);
  return static_cast<int>(std::lround(share * kBarSteps));
}

// "Courier" is a raster font: it does not scale, and under a Western code page it has no
// Cyrillic. The first of these scalable fixed-pitch faces with Cyrillic that the system has
// stands in: Windows' own two, then the one Wine offers on Debian. Failing all, the font
// mapper picks a fixed-pitch TrueType face.
const wchar_t* const kFixedFaces[] = {L"Courier New", L"Lucida Console", L"DejaVu Sans Mono"};

int CALLBACK NoteTrueType(const LOGFONTW*, const TEXTMETRICW*, DWORD type, LPARAM found) {
  if (!(type & TRUETYPE_FONTTYPE))
    return 1;
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

const wchar_t* FixedFace() {
  static const wchar_t* const face = [] {
    HDC dc = GetDC(nullptr);
    const wchar_t* chosen = L"";
    for (const wchar_t* name : kFixedFaces) {
      LOGFONTW lf = {};
      lf.lfCharSet = RUSSIAN_CHARSET;
      wcsncpy(lf.lfFaceName, name, LF_FACESIZE - 1);
      bool found = false;
      EnumFontFamiliesExW(dc, &lf, &NoteTrueType, reinterpret_cast<LPARAM>(&found), 0);
      if (found) {
        chosen = name;
        break;
      }
    }
    ReleaseDC(nullptr, dc);
    return chosen;
  }();
  return face;
}

// The DPI of the monitor the window is on (Windows 10 1607 and later), else the system's.
int WindowDpi(HWND hwnd, int fallback) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int dpi = get && hwnd ? static_cast<int>(get(hwnd)) : 0;
  return dpi > 0 ? dpi : fallback;
}

// A window's outer size for a client area at a DPI (Windows 10 1607 and later), else at the
// system's.
void AdjustForDpi(RECT* r, DWORD style, DWORD exStyle, int dpi) {
  using AdjustFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<AdjustFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (!adjust || !adjust(r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(r, style, FALSE, exStyle);
}

} // namespace

Win32WindowSystem::Win32WindowSystem(std::unique_ptr<TaskbarList> taskbar)
    : taskbar_(std::move(taskbar)) {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  RegisterClasses();
  if (HDC screen = GetDC(nullptr)) {
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  if (dpi_ <= 0)
    dpi_ = 96;
  // Visible but without size: it carries the taskbar button and is never seen itself.
  app_ = CreateWindowExW(0, kAppClass, L"", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU,
                         GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  Attach(app_, this, &AppProc);
  dpi_ = WindowDpi(app_, dpi_);
  taskbar_.SetWindow(app_);
  // An elevated process would not see the shell's announcement otherwise.
  ChangeWindowMessageFilterEx(app_, TaskbarProgress::ButtonCreatedMessage(), MSGFLT_ALLOW, nullptr);
}

Win32WindowSystem::~Win32WindowSystem() {
  memoPending_ = barPending_ = false; // nothing is set on windows being destroyed
  for (HWND* w : {&memo_, &bar_, &label_, &form_, &app_}) {
    if (*w && IsWindow(*w)) {
      SetWindowLongPtrW(*w, GWLP_USERDATA, 0);
      DestroyWindow(*w);
    }
    *w = nullptr;
  }
  for (HFONT f : {formFont_, labelFont_, memoFont_})
    if (f)
      DeleteObject(f);
}

int Win32WindowSystem::Scale(int v) const {
  return MulDiv(v, dpi_, 96);
}

HFONT Win32WindowSystem::MakeFont(const FontStyle& font) const {
  const int height = font.pixels > 0 ? -Scale(font.pixels) : -MulDiv(font.points, dpi_, 72);
  if (font.name == u"Courier")
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       FIXED_PITCH | FF_MODERN, FixedFace());
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     VARIABLE_PITCH | FF_SWISS, W(font.name));
}

void Win32WindowSystem::SetTitle(const UString& title) {
  SetWindowTextW(app_, W(title));
}

void Win32WindowSystem::CreateForm(const UString& caption, int clientWidth, int clientHeight,
                                   const FontStyle& font, std::function<void()> onClose) {
  onClose_ = std::move(onClose);
  formStyle_ = font;
  formFont_ = MakeFont(font);
  RECT r = {0, 0, Scale(clientWidth), Scale(clientHeight)};
  AdjustForDpi(&r, kNoneStyle, kNoneExStyle, dpi_);
  const int w = r.right - r.left, h = r.bottom - r.top;
  form_ = CreateWindowExW(kNoneExStyle, kFormClass, W(caption), kNoneStyle,
                          (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                          (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, app_, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  Attach(form_, this, &FormProc);
  SendMessageW(form_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
}

void Win32WindowSystem::ShowForm() {
  if (!shown_) {
    shown_ = true;
    RECT r;
    GetWindowRect(form_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(form_, nullptr, (ScreenWidth() - w) / 2, (ScreenHeight() - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(app_, SW_SHOWNOACTIVATE);
  }
  ShowWindow(form_, SW_SHOWNORMAL);
  UpdateWindow(form_);
}

void Win32WindowSystem::SetFormCaption(const UString& caption) {
  SetWindowTextW(form_, W(caption));
}

void Win32WindowSystem::SetFormBorderStyle(BorderStyle style) {
  if (style == border_)
    return;
  border_ = style;
  const bool dialog = style == BorderStyle::Dialog;
  const DWORD visible = GetWindowLongPtrW(form_, GWL_STYLE) & WS_VISIBLE;
  const DWORD newStyle = (dialog ? kDialogStyle : kNoneStyle) | visible;
  const DWORD newExStyle = dialog ? kDialogExStyle : kNoneExStyle;
  RECT client;
  GetClientRect(form_, &client);
  SetWindowLongPtrW(form_, GWL_STYLE, newStyle);
  SetWindowLongPtrW(form_, GWL_EXSTYLE, newExStyle);
  if (dialog) {
    // A dialog frame can be neither resized, minimised nor maximised.
    HMENU menu = GetSystemMenu(form_, FALSE);
    for (UINT item : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE})
      DeleteMenu(menu, item, MF_BYCOMMAND);
  } else {
    GetSystemMenu(form_, TRUE);
  }
  // The client area stays; the outer size follows the new frame.
  RECT r = {0, 0, client.right, client.bottom};
  AdjustForDpi(&r, newStyle, newExStyle, dpi_);
  SetWindowPos(form_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (autoSize_)
    FitFormToContent();
}

void Win32WindowSystem::SetFormAutoSize(bool on) {
  autoSize_ = on;
  if (on)
    FitFormToContent();
}

// The client area takes exactly the help view's size.
void Win32WindowSystem::FitFormToContent() {
  if (!memo_)
    return;
  // The frame as it is drawn now, whatever DPI its metrics follow.
  const RECT m = ChildRect(memo_);
  RECT outer, client;
  GetWindowRect(form_, &outer);
  GetClientRect(form_, &client);
  SetWindowPos(form_, nullptr, 0, 0, m.right + (outer.right - outer.left) - client.right,
               m.bottom + (outer.bottom - outer.top) - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT Win32WindowSystem::ChildRect(HWND child) const {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, form_, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int Win32WindowSystem::FormLeft() {
  RECT r;
  GetWindowRect(form_, &r);
  return r.left;
}

int Win32WindowSystem::FormTop() {
  RECT r;
  GetWindowRect(form_, &r);
  return r.top;
}

int Win32WindowSystem::FormWidth() {
  RECT r;
  GetWindowRect(form_, &r);
  return r.right - r.left;
}

int Win32WindowSystem::FormHeight() {
  RECT r;
  GetWindowRect(form_, &r);
  return r.bottom - r.top;
}

void Win32WindowSystem::SetFormLeft(int left) {
  SetWindowPos(form_, nullptr, left, FormTop(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowSystem::SetFormTop(int top) {
  SetWindowPos(form_, nullptr, FormLeft(), top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowSystem::CreateLabel(int left, int top, const FontStyle& font, const UString& text) {
  labelStyle_ = font;
  labelFont_ = MakeFont(font);
  // One line, no word wrap, "&" shown as written.
  label_ = CreateWindowExW(0, L"STATIC", W(text),
                           WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, Scale(left),
                           Scale(top), 0, 0, form_, reinterpret_cast<HMENU>(kLabelId),
                           GetModuleHandleW(nullptr), nullptr);
  SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_), FALSE);
  FitLabel(text);
}

// The label sizes itself to its text; beyond the form's edge it is cut off. Its old and new
// area are painted when the window is next painted: the mirroring sets a text for every file
// and paints none of them, so nothing here waits for the window system more than it must.
void Win32WindowSystem::FitLabel(const UString& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, labelFont_);
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, W(text), static_cast<int>(text.size()), &size);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  const RECT before = ChildRect(label_);
  if (before.right - before.left != size.cx || before.bottom - before.top != tm.tmHeight)
    SetWindowPos(label_, nullptr, 0, 0, size.cx, tm.tmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  const RECT area = Union(before, ChildRect(label_));
  RedrawWindow(form_, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  labelArea_ = Union(labelArea_, area);
}

void Win32WindowSystem::SetLabelText(const UString& text) {
  if (!label_)
    return;
  // The text alone: the static control would paint itself at once.
  DefWindowProcW(label_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(text)));
  FitLabel(text);
}

void Win32WindowSystem::RepaintLabel() {
  if (!label_)
    return;
  // The label's old and new area, background included, painted before this returns.
  RECT area = Union(labelArea_, ChildRect(label_));
  RedrawWindow(form_, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  labelArea_ = RECT{};
}

void Win32WindowSystem::DestroyLabel() {
  if (label_)
    DestroyWindow(label_);
  label_ = nullptr;
}

void Win32WindowSystem::CreateProgressBar(int left, int top, int width, int height) {
  bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, Scale(left), Scale(top),
                         Scale(width), Scale(height), form_, reinterpret_cast<HMENU>(kBarId),
                         GetModuleHandleW(nullptr), nullptr);
  SendMessageW(bar_, PBM_SETRANGE32, 0, kBarSteps);
  SendMessageW(bar_, PBM_SETPOS, 0, 0);
  barPending_ = barInvalid_ = barPlain_ = false;
  FollowContrast();
  SetWindowSubclass(bar_, &BarProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

// The control takes the new position when it is next asked anything, painting included: the
// mirroring steps the bar once for every file and paints it only at the end.
void Win32WindowSystem::SetProgress(const ProgressView& view) {
  view_ = view;
  if (!bar_)
    return;
  barPending_ = true;
  if (!barInvalid_) {
    barInvalid_ = true;
    InvalidateRect(bar_, nullptr, FALSE); // the text may change with the same fill
  }
}

void Win32WindowSystem::ApplyProgress() {
  barPending_ = false;
  SetBarSteps(bar_, BarSteps(view_));
}

void Win32WindowSystem::RepaintProgressBar() {
  if (bar_)
    RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void Win32WindowSystem::DestroyProgressBar() {
  if (bar_) {
    RemoveWindowSubclass(bar_, &BarProc, 1);
    DestroyWindow(bar_);
  }
  bar_ = nullptr;
}

// Under high contrast the bar is drawn in the system colours, not by a visual style that
// keeps its own (Windows does so itself; Wine's styles do not), and in one piece: the text
// over the gaps between blocks would not read.
void Win32WindowSystem::FollowContrast() {
  HIGHCONTRASTW hc = {sizeof hc, 0, nullptr};
  PlainBar(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) &&
           (hc.dwFlags & HCF_HIGHCONTRASTON));
}

void Win32WindowSystem::PlainBar(bool on) {
  if (!bar_ || on == barPlain_)
    return;
  barPlain_ = on;
  const LONG_PTR style = GetWindowLongPtrW(bar_, GWL_STYLE);
  SetWindowLongPtrW(bar_, GWL_STYLE, on ? style | PBS_SMOOTH : style & ~LONG_PTR{PBS_SMOOTH});
  if (on)
    SetWindowTheme(bar_, L" ", L" "); // names no style of the class
  else
    SetWindowTheme(bar_, nullptr, nullptr);
  InvalidateRect(bar_, nullptr, FALSE);
}

// The common control draws the bar in the system's style; the share done goes on top.
void Win32WindowSystem::PaintBar(HDC dc) {
  // Common controls paint into the device context that WM_PAINT carries.
  DefSubclassProc(bar_, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  RECT rc;
  GetClientRect(bar_, &rc);
  // Where the fill ends: the text over it takes the highlight's text colour, the rest the
  // window's, as the system's controls draw on a selection; so it reads under any colour set.
  RECT inner = rc;
  if (HTHEME theme = GetWindowTheme(bar_))
    GetThemeBackgroundContentRect(theme, dc, PP_BAR, 0, &rc, &inner);
  else
    InflateRect(&inner, -1, -1);
  const int steps = static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0));
  const int split = inner.left + MulDiv(inner.right - inner.left, steps, kBarSteps);
  const std::wstring text = std::to_wstring(view_.percent) + L" %";
  HGDIOBJ old = SelectObject(dc, formFont_);
  SetBkMode(dc, TRANSPARENT);
  for (const auto& [left, right, colour] :
       {std::tuple{rc.left, split, COLOR_HIGHLIGHTTEXT}, {split, rc.right, COLOR_WINDOWTEXT}}) {
    if (left >= right)
      continue;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, left, rc.top, right, rc.bottom);
    SetTextColor(dc, GetSysColor(colour));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, saved);
  }
  SelectObject(dc, old);
}

LRESULT CALLBACK Win32WindowSystem::BarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                            DWORD_PTR self) {
  auto* ws = reinterpret_cast<Win32WindowSystem*>(self);
  if (ws->barPending_)
    ws->ApplyProgress();
  switch (msg) {
  case WM_ERASEBKGND:
    return 1; // all of it is painted below, without flicker
  case WM_PRINTCLIENT:
    ws->PaintBar(reinterpret_cast<HDC>(wp));
    return 0;
  case WM_PAINT: {
    ws->barInvalid_ = false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap);
    ws->PaintBar(mem);
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
    return 0;
  }
  case WM_TIMER: {
    // The themed bar's animation may draw outside WM_PAINT; the text goes on top again.
    const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
    InvalidateRect(hwnd, nullptr, FALSE);
    return r;
  }
  default:
    return DefSubclassProc(hwnd, msg, wp, lp);
  }
}

void Win32WindowSystem::SetTaskbarProgress(bool visible, int64_t completed, int64_t total) {
  taskbar_.Set(visible, completed, total);
}

void Win32WindowSystem::CreateMemo(int left, int top, const FontStyle& font) {
  memoStyle_ = font;
  memoFont_ = MakeFont(font);
  memo_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL |
                              ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                          Scale(left), Scale(top), Scale(kMemoWidth), Scale(kMemoHeight), form_,
                          reinterpret_cast<HMENU>(kMemoId), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(memo_, WM_SETFONT, reinterpret_cast<WPARAM>(memoFont_), FALSE);
  SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
  memoText_.clear();
  memoPending_ = false;
  SetWindowSubclass(memo_, &MemoProc, 1, reinterpret_cast<DWORD_PTR>(this));
  if (autoSize_)
    FitFormToContent();
}

void Win32WindowSystem::SetMemoSize(int width, int height) {
  SetWindowPos(memo_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (autoSize_)
    FitFormToContent();
}

// Each line ends with a line break, as the class library's memo adds lines. The lines are
// gathered and the control gets them all at once when it is next asked anything (painting,
// its text, the caret): appended one by one, a hundred lines take seconds under Wine, with the
// window blank meanwhile.
void Win32WindowSystem::MemoAddLine(const UString& line) {
  memoText_.append(line).append(u"\r\n");
  memoPending_ = true;
}

void Win32WindowSystem::ApplyMemoText() {
  memoPending_ = false;
  SetWindowTextW(memo_, W(memoText_));
}

void Win32WindowSystem::MemoClear() {
  memoText_.clear();
  memoPending_ = false;
  SetWindowTextW(memo_, L"");
}

LRESULT CALLBACK Win32WindowSystem::MemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                             DWORD_PTR self) {
  auto* ws = reinterpret_cast<Win32WindowSystem*>(self);
  if (ws->memoPending_)
    ws->ApplyMemoText();
  if (msg == WM_NCDESTROY)
    RemoveWindowSubclass(hwnd, &MemoProc, 1);
  return DefSubclassProc(hwnd, msg, wp, lp);
}

void Win32WindowSystem::SetMemoSelStart(int pos) {
  SendMessageW(memo_, EM_SETSEL, pos, pos);
}

void Win32WindowSystem::FocusMemo() {
  SetFocus(memo_);
}

int Win32WindowSystem::ScreenWidth() {
  return GetSystemMetrics(SM_CXSCREEN);
}
int Win32WindowSystem::ScreenHeight() {
  return GetSystemMetrics(SM_CYSCREEN);
}

void Win32WindowSystem::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit_ = true; // only noted; the message loop looks at it
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32WindowSystem::RunLoop(const std::function<bool()>& ending) {
  while (!quit_ && !ending()) {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit_ = true;
      break;
    }
    if (got == -1)
      break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32WindowSystem::ErrorBox(const UString& caption, const UString& text) {
  HWND owner = form_ && IsWindowVisible(form_) ? form_ : app_;
  MessageBoxW(owner, W(text), W(caption), MB_ICONERROR | MB_OK);
}

void Win32WindowSystem::FatalBox(const UString& caption, const UString& text) {
  MessageBoxW(nullptr, W(text), W(caption), MB_ICONERROR | MB_OK | MB_TASKMODAL);
}

void Win32WindowSystem::Refont(HWND control, HFONT& font, const FontStyle& style) {
  if (!font)
    return;
  HFONT made = MakeFont(style);
  if (control)
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(made), FALSE);
  DeleteObject(font);
  font = made;
}

// Moved to a monitor of another DPI, or its scale changed: fonts, controls and the form
// take the new scale, and the form the place the system proposes.
void Win32WindowSystem::OnDpiChanged(int dpi, const RECT& proposed) {
  const int old = dpi_;
  if (dpi <= 0 || dpi == old)
    return;
  dpi_ = dpi;
  const auto scaled = [&](LONG v) { return MulDiv(v, dpi, old); };
  Refont(form_, formFont_, formStyle_);
  Refont(label_, labelFont_, labelStyle_);
  Refont(memo_, memoFont_, memoStyle_);
  for (HWND child : {label_, bar_, memo_}) {
    if (!child)
      continue;
    const RECT r = ChildRect(child);
    SetWindowPos(child, nullptr, scaled(r.left), scaled(r.top), scaled(r.right - r.left),
                 scaled(r.bottom - r.top), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (label_) {
    UString text(static_cast<size_t>(GetWindowTextLengthW(label_)) + 1, u'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(label_, W(text), static_cast<int>(text.size()))));
    FitLabel(text);
  }
  RECT client;
  GetClientRect(form_, &client);
  RECT r = {0, 0, scaled(client.right), scaled(client.bottom)};
  AdjustForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(form_, GWL_STYLE)),
               static_cast<DWORD>(GetWindowLongPtrW(form_, GWL_EXSTYLE)), dpi_);
  SetWindowPos(form_, nullptr, proposed.left, proposed.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (autoSize_)
    FitFormToContent();
  RedrawWindow(form_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Activating the application window (its taskbar button) brings the form, or a box in
// front of it, to the user.
void Win32WindowSystem::ActivateForm() {
  if (!form_ || !IsWindowVisible(form_))
    return;
  HWND target = IsWindowEnabled(form_) ? form_ : GetLastActivePopup(form_);
  if (target && target != app_)
    SetActiveWindow(target);
}

LRESULT Win32WindowSystem::OnAppMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (taskbar_.HandleMessage(msg))
    return 0;
  switch (msg) {
  case WM_CLOSE:
    if (onClose_)
      onClose_();
    return 0;
  case WM_ACTIVATE:
    if (LOWORD(wp) != WA_INACTIVE)
      ActivateForm();
    return 0;
  case WM_GETMINMAXINFO:
    // It keeps no size, although it has a caption for its taskbar button.
    reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{0, 0};
    return 0;
  default:
    return DefWindowProcW(app_, msg, wp, lp);
  }
}

LRESULT Win32WindowSystem::OnFormMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CLOSE:
    // The window stays; the application notes that it is to end.
    if (onClose_)
      onClose_();
    return 0;
  case WM_SETFOCUS:
    if (memo_)
      SetFocus(memo_);
    return 0;
  case WM_SETTINGCHANGE:
  case WM_SYSCOLORCHANGE:
  case WM_THEMECHANGED:
    FollowContrast();
    return DefWindowProcW(form_, msg, wp, lp);
  case WM_DPICHANGED:
    OnDpiChanged(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
    return 0;
  case WM_CTLCOLORSTATIC: {
    HDC dc = reinterpret_cast<HDC>(wp);
    const bool memo = reinterpret_cast<HWND>(lp) == memo_;
    // The read-only help view keeps the colours of a text field.
    const int background = memo ? COLOR_WINDOW : COLOR_BTNFACE;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(background));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
  }
  default:
    return DefWindowProcW(form_, msg, wp, lp);
  }
}

LRESULT CALLBACK Win32WindowSystem::AppProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ws = Owner<Win32WindowSystem>(hwnd);
  return ws ? ws->OnAppMessage(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32WindowSystem::FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ws = Owner<Win32WindowSystem>(hwnd);
  return ws ? ws->OnFormMessage(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace sys::win32

namespace sys {

WindowSystem& NativeWindowSystem() {
  static win32::Win32WindowSystem ws(win32::ShellTaskbarList());
  return ws;
}

} // namespace sys
