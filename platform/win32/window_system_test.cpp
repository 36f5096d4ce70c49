// The window system on real windows (under Wine on a display, or on Windows).
#include "platform/win32/window_system.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/wide.h"

namespace sys::win32 {
namespace {

// The length leaves out the terminator, so the buffer is one character longer and n + 1 is the
// size given to the call. Reading back through c_str() then ends at the first null, which keeps
// the spare character out of the result.
UString TextOf(HWND w) {
  const int n = GetWindowTextLengthW(w);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(w, text.data(), n + 1);
  return U(text.c_str());
}

// A client rectangle starts at 0, 0, so its right and bottom are the width and height.
SIZE ClientSize(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return {r.right, r.bottom};
}

LONG_PTR Style(HWND w) {
  return GetWindowLongPtrW(w, GWL_STYLE);
}

// Gives each test its own window system with a form of 395 by 74 units at 96 DPI. The close
// handler only counts in `closes`, so a test can tell that a request arrived while the window
// stays.
class Win32Windows : public ::testing::Test {
protected:
  void SetUp() override {
    ws = std::make_unique<Win32WindowSystem>(nullptr);
    // The skip returns from SetUp before the form is made, and the test body is then not run, so
    // the tests may take the application window for granted.
    if (!ws->AppWindow())
      GTEST_SKIP() << "no display";
    HDC screen = GetDC(nullptr);
    dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ws->SetTitle(u"Run Kestrova");
    ws->CreateForm(u"VersFm", 395, 74, FontStyle{u"MS Sans Serif", 11, 0}, [this] { ++closes; });
  }
  // The size expected on this screen for one given at 96 DPI, rounded to the nearest pixel: 395 at
  // 144 DPI is 592.5 and gives 593.
  int Scaled(int v) const { return MulDiv(v, dpi, 96); }

  std::unique_ptr<Win32WindowSystem> ws;
  int closes = 0;
  int dpi = 96;
};

TEST_F(Win32Windows, BorderlessFormOwnedByTheApplicationWindowCentredOnTheScreen) {
  ws->ShowForm();
  const HWND form = ws->FormWindow();
  EXPECT_TRUE(IsWindowVisible(form));
  EXPECT_EQ(GetWindow(form, GW_OWNER), ws->AppWindow());
  EXPECT_EQ(TextOf(ws->AppWindow()), u"Run Kestrova");
  EXPECT_EQ(TextOf(form), u"VersFm");
  EXPECT_TRUE(Style(form) & WS_POPUP);
  // Passes only if every one of these bits is clear. WS_CAPTION includes WS_BORDER, so a thin
  // border is ruled out as well.
  EXPECT_FALSE(Style(form) & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
  const SIZE client = ClientSize(form);
  EXPECT_EQ(client.cx, Scaled(395));
  EXPECT_EQ(client.cy, Scaled(74));
  EXPECT_EQ(ws->FormWidth(), client.cx); // no frame
  EXPECT_EQ(ws->FormLeft(), (ws->ScreenWidth() - ws->FormWidth()) / 2);
  EXPECT_EQ(ws->FormTop(), (ws->ScreenHeight() - ws->FormHeight()) / 2);
  EXPECT_EQ(ws->ScreenWidth(), GetSystemMetrics(SM_CXSCREEN));
  // The application window carries the taskbar button and is never seen itself.
  RECT app;
  GetWindowRect(ws->AppWindow(), &app);
  EXPECT_TRUE(IsRectEmpty(&app));
  EXPECT_EQ(ws->Handle(), ws->AppWindow());
}

TEST_F(Win32Windows, StatusLineShowsAmpersandsAndSizesItselfToItsText) {
  ws->CreateLabel(8, 8, FontStyle{u"Arial", 13, 0}, u"Label1");
  const HWND label = ws->LabelWindow();
  // Without SS_NOPREFIX a static control takes "&" as a mark to underline the next letter and does
  // not show it.
  EXPECT_TRUE(Style(label) & SS_NOPREFIX);
  EXPECT_EQ(TextOf(label), u"Label1");
  ws->SetLabelText(u"Поиск новых версий: a&b.dll");
  EXPECT_EQ(TextOf(label), u"Поиск новых версий: a&b.dll");
  // Kept from the long text, so that the next text shows the label shrinking too, not just
  // growing.
  const LONG wide = ClientSize(label).cx;
  ws->SetLabelText(u"x");
  EXPECT_LT(ClientSize(label).cx, wide);
  ws->SetLabelText(std::u16string(300, u'W')); // wider than the form: one line, cut off
  EXPECT_GT(ClientSize(label).cx, ClientSize(ws->FormWindow()).cx);
  // Broken at the form's width, 300 letters would take many lines; the height limit shows that
  // they stay on one.
  EXPECT_LT(ClientSize(label).cy, Scaled(30));
  ws->RepaintLabel();
  ws->DestroyLabel();
  EXPECT_FALSE(IsWindow(label));
}

// The bar's client area as drawn on WM_PRINTCLIENT by `proc`, one 32-bit value a pixel.
std::vector<uint32_t> Drawn(HWND bar, WNDPROC proc) {
  RECT rc;
  GetClientRect(bar, &rc);
  HDC screen = GetDC(bar);
  HDC mem = CreateCompatibleDC(screen);
  // Made from the window's DC, not the memory DC: a new memory DC holds a monochrome bitmap, and a
  // bitmap compatible with it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
  HGDIOBJ old = SelectObject(mem, bitmap);
  // Calls the given procedure directly, so one bar in one state can be drawn both by its current
  // procedure and by the class's own.
  CallWindowProcW(proc, bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  // GetDIBits needs a bitmap that is not selected into a DC, so the old one goes back first.
  SelectObject(mem, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = rc.right;
  info.bmiHeader.biHeight = -rc.bottom; // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows need no padding, so width times height values hold the whole
  // picture.
  std::vector<uint32_t> pixels(static_cast<size_t>(rc.right) * rc.bottom);
  GetDIBits(mem, bitmap, 0, rc.bottom, pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(bar, screen);
  return pixels;
}

// What our painting adds to the bar that the progress class draws by itself: the text.
// Counted against the class's own drawing of the same state, so how the font is
// rendered (antialiased or not, which face) does not matter.
struct Ink {
  int pixels = 0;
  // Starts inside out, so the first differing pixel sets all four sides. Right and bottom are
  // exclusive; with no differing pixel the box stays inside out.
  RECT box{LONG_MAX, LONG_MAX, -1, -1};
};

// Draws the bar twice in its present state and collects the pixels that differ. The fill is the
// same in both drawings and drops out, so results for different positions can be compared.
Ink InkOf(HWND bar) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  // Gives the procedure registered for the class, which a subclass on this one bar does not
  // change.
  GetClassInfoExW(nullptr, PROGRESS_CLASSW, &cls);
  const auto ours = Drawn(bar, reinterpret_cast<WNDPROC>(GetWindowLongPtrW(bar, GWLP_WNDPROC)));
  const auto plain = Drawn(bar, cls.lpfnWndProc);
  RECT rc;
  GetClientRect(bar, &rc);
  Ink ink;
  for (LONG y = 0; y < rc.bottom; ++y)
    for (LONG x = 0; x < rc.right; ++x) {
      const size_t i = static_cast<size_t>(y) * rc.right + x;
      if (ours[i] == plain[i])
        continue;
      ++ink.pixels;
      // A single pixel at 5, 3 gives the box 5, 3, 6, 4.
      ink.box = {std::min(ink.box.left, x), std::min(ink.box.top, y),
                 std::max(ink.box.right, x + 1), std::max(ink.box.bottom, y + 1)};
    }
  return ink;
}

TEST_F(Win32Windows, ProgressBarFillsByTheShareAndWritesThePercentageOnItself) {
  ws->CreateProgressBar(10, 34, 377, 21);
  const HWND bar = ws->BarWindow();
  EXPECT_EQ(ClientSize(bar).cx, Scaled(377));
  EXPECT_EQ(ClientSize(bar).cy, Scaled(21));
  ws->SetProgress(ProgressView{3, 0, 4, 75});
  // With FALSE the message returns the upper end of the range. The expected positions are shares
  // of it, so the test does not depend on how finely the bar divides its range.
  const int steps = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), steps * 3 / 4);
  ws->SetProgress(ProgressView{4, 0, 4, 100});
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), steps);
  ws->SetProgress(ProgressView{1, 1, 1, 0}); // an empty range draws an empty bar
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);

  ws->SetProgress(ProgressView{0, 0, 100, 0});
  const Ink zero = InkOf(bar);
  ws->SetProgress(ProgressView{1, 0, 3, 33});
  const Ink third = InkOf(bar);
  ws->SetProgress(ProgressView{3, 0, 3, 100});
  const Ink full = InkOf(bar);
  EXPECT_GT(zero.pixels, 10);           // "0 %"
  EXPECT_GT(third.pixels, zero.pixels); // "33 %" has more ink
  EXPECT_GT(full.pixels, third.pixels); // "100 %" more again
  // The text sits in the middle of the bar, where the fill does not decide its place.
  const SIZE size = ClientSize(bar);
  for (const Ink& ink : {zero, third, full}) {
    // The mean of two opposite sides is the middle of the text. At 96 DPI the bar is 377 wide, so
    // the text's middle must lie within 3 pixels of 188.5.
    EXPECT_NEAR((ink.box.left + ink.box.right) / 2.0, size.cx / 2.0, 3.0);
    EXPECT_NEAR((ink.box.top + ink.box.bottom) / 2.0, size.cy / 2.0, 3.0);
    // A difference outside the text, such as a fill drawn otherwise than by the class, would widen
    // the box past this limit.
    EXPECT_LT(ink.box.right - ink.box.left, size.cx / 2);
  }
  ws->RepaintProgressBar();
  ws->DestroyProgressBar();
  EXPECT_FALSE(IsWindow(bar));
}

// A high-contrast theme's colours (white text on black, black on cyan where selected) while
// the object lives.
class HighContrastColours {
public:
  HighContrastColours() {
    // The old colours must be read before the new ones are set, or the destructor would put back
    // the wrong ones.
    for (size_t i = 0; i < std::size(kElements); ++i)
      saved_[i] = GetSysColor(kElements[i]);
    SetSysColors(static_cast<int>(std::size(kElements)), kElements, kColours);
  }
  // System colours belong to the whole desktop, not to this process, so they have to be put back
  // even when an expectation fails.
  ~HighContrastColours() {
    SetSysColors(static_cast<int>(std::size(kElements)), kElements, saved_);
  }
  // A copy would restore the colours a second time, when its own life ends.
  HighContrastColours(const HighContrastColours&) = delete;
  HighContrastColours& operator=(const HighContrastColours&) = delete;

private:
  // Runs parallel to kColours and saved_: the same index means the same element in all three.
  static constexpr INT kElements[] = {COLOR_WINDOW,  COLOR_WINDOWTEXT, COLOR_BTNFACE,
                                      COLOR_BTNTEXT, COLOR_HIGHLIGHT,  COLOR_HIGHLIGHTTEXT};
  static constexpr COLORREF kColours[] = {RGB(0, 0, 0),       RGB(255, 255, 255), RGB(0, 0, 0),
                                          RGB(255, 255, 255), RGB(0, 255, 255),   RGB(0, 0, 0)};
  COLORREF saved_[std::size(kElements)] = {};
};

// Sums the differences of the three channels: 0 for equal colours, 510 between black and cyan, 765
// between black and white.
int Distance(uint32_t pixel, COLORREF c) { // a DIB pixel is 0xRRGGBB, a COLORREF 0xBBGGRR
  return std::abs(static_cast<int>((pixel >> 16) & 0xFF) - GetRValue(c)) +
         std::abs(static_cast<int>((pixel >> 8) & 0xFF) - GetGValue(c)) +
         std::abs(static_cast<int>(pixel & 0xFF) - GetBValue(c));
}

TEST_F(Win32Windows, PercentageReadsOverFillAndEmptyPartUnderHighContrast) {
  HighContrastColours colours;
  ws->CreateProgressBar(10, 34, 377, 21);
  const HWND bar = ws->BarWindow();
  // As the high-contrast flag makes it; the test leaves the system's flag alone.
  ws->PlainBar(true);
  EXPECT_TRUE(Style(bar) & PBS_SMOOTH); // one piece: no gaps of background under the text
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  GetClassInfoExW(nullptr, PROGRESS_CLASSW, &cls);
  // Read while the replaced colours are in force: cyan for the fill, black for text on it, white
  // for text elsewhere.
  const COLORREF fill = GetSysColor(COLOR_HIGHLIGHT), onFill = GetSysColor(COLOR_HIGHLIGHTTEXT);
  const COLORREF onRest = GetSysColor(COLOR_WINDOWTEXT);
  // 50 %: the fill ends in the middle of the text.
  for (const auto& view : {ProgressView{1, 0, 2, 50}, ProgressView{1, 0, 10, 10}}) {
    SCOPED_TRACE(view.percent);
    ws->SetProgress(view);
    const auto ours = Drawn(bar, reinterpret_cast<WNDPROC>(GetWindowLongPtrW(bar, GWLP_WNDPROC)));
    const auto plain = Drawn(bar, cls.lpfnWndProc);
    int overFill = 0, overRest = 0, unreadable = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (ours[i] == plain[i])
        continue;
      // The class's own drawing shows what lies under the text at this pixel. Fill and background
      // are 510 apart here, so a limit of 60 allows small deviations without mixing them up.
      const bool filled = Distance(plain[i], fill) < 60;
      (filled ? overFill : overRest)++;
      const COLORREF want = filled ? onFill : onRest, other = filled ? onRest : onFill;
      // A blended pixel must be nearer to the right text colour than to the other, and a tie
      // counts as unreadable. Over the empty part, grey 0x808080 is 381 from white and 384 from
      // black and passes; 0x7F7F7F does not.
      if (Distance(ours[i], want) >= Distance(ours[i], other))
        ++unreadable;
    }
    EXPECT_GT(overRest, 10);
    // At 10 % the fill ends well before the centred text, so only the 50 % view must have text
    // over the fill.
    if (view.percent == 50) {
      EXPECT_GT(overFill, 10);
    }
    EXPECT_EQ(unreadable, 0) << overFill << " over the fill, " << overRest << " over the rest";
  }
}

TEST_F(Win32Windows, HelpViewAndDialogBorderKeepTheClientArea) {
  ws->SetFormAutoSize(true);
  ws->CreateMemo(0, 0, FontStyle{u"Courier", 0, 8});
  const HWND memo = ws->MemoWindow();
  const LONG_PTR style = Style(memo);
  EXPECT_TRUE(style & ES_MULTILINE);
  EXPECT_TRUE(style & ES_READONLY);
  EXPECT_TRUE(style & ES_AUTOHSCROLL); // no line breaking
  EXPECT_EQ(style & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);
  // The help view's size is in real pixels, not scaled from 96 DPI as the form and the bar are,
  // hence the plain 683 and 384 below.
  ws->SetMemoSize(683, 384);
  SIZE client = ClientSize(ws->FormWindow());
  EXPECT_EQ(client.cx, 683);
  EXPECT_EQ(client.cy, 384);
  EXPECT_EQ(ws->FormWidth(), 683);

  ws->SetFormBorderStyle(BorderStyle::Dialog);
  const LONG_PTR form = Style(ws->FormWindow());
  // Compared with the whole mask, since a nonzero result would pass with just one of the bits set.
  EXPECT_EQ(form & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_FALSE(form & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  client = ClientSize(ws->FormWindow());
  EXPECT_EQ(client.cx, 683);
  EXPECT_EQ(client.cy, 384);
  EXPECT_GT(ws->FormWidth(), 683);
  // Greater than the sum less one means at least the client height plus a caption bar.
  EXPECT_GT(ws->FormHeight(), 384 + GetSystemMetrics(SM_CYCAPTION) - 1);
  ws->SetFormLeft(100);
  ws->SetFormTop(50);
  EXPECT_EQ(ws->FormLeft(), 100);
  EXPECT_EQ(ws->FormTop(), 50);
  ws->SetFormCaption(u"Vers - Program Help ");
  EXPECT_EQ(TextOf(ws->FormWindow()), u"Vers - Program Help ");

  ws->MemoAddLine(u" -----VERS-----");
  ws->MemoAddLine(u"");
  ws->MemoAddLine(u" c:\\Marvane\\KestrovaVers.exe & more");
  // Every added line ends in CR LF, the last and the empty one included.
  EXPECT_EQ(TextOf(memo), u" -----VERS-----\r\n\r\n c:\\Marvane\\KestrovaVers.exe & more\r\n");
  ws->SetMemoSelStart(1);
  DWORD start = 0, end = 0;
  // The positions come back through the pointers, as the return value has only 16 bits for each.
  SendMessageW(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 1u);
  ws->MemoClear();
  EXPECT_EQ(TextOf(memo), u"");
}

struct FontLook {
  bool trueType = false, fixedPitch = false, cyrillic = false;
  int charHeight = 0;
};

FontLook LookOf(HWND control) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The font belongs to the control, so it is only selected here and never deleted.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  WORD glyphs[2] = {};
  // With this flag a character that the face lacks yields 0xFFFF instead of a default glyph.
  GetGlyphIndicesW(dc, L"Жя", 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  DeleteDC(dc);
  FontLook look;
  look.trueType = tm.tmPitchAndFamily & TMPF_TRUETYPE;
  look.fixedPitch = !(tm.tmPitchAndFamily & TMPF_FIXED_PITCH); // the bit means variable
  look.cyrillic = glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF;
  // Height less internal leading is the character height that a point size stands for: 8 points at
  // 96 DPI are 11 pixels, at 144 DPI 16.
  look.charHeight = tm.tmHeight - tm.tmInternalLeading;
  return look;
}

// Stands in for a move to another monitor. Sending returns only after the form has handled the
// message, so the pointer to the local rectangle stays valid throughout.
void ChangeDpi(HWND form, int dpi, RECT proposed) {
  SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&proposed));
}

// The help view's "Courier" at 8 points, on this screen and after moves to monitors of
// other DPIs: scalable, fixed-pitch, with the Cyrillic of the help text.
TEST_F(Win32Windows, HelpViewKeepsAScalableFixedPitchCyrillicFaceAndItsSizeAtEveryDpi) {
  ws->SetFormAutoSize(true);
  ws->CreateMemo(0, 0, FontStyle{u"Courier", 0, 8});
  ws->SetMemoSize(683, 384);
  ws->SetFormBorderStyle(BorderStyle::Dialog);
  ws->ShowForm();
  const HWND memo = ws->MemoWindow();
  int from = dpi;
  for (int to : {dpi, 144, 192, dpi}) {
    SCOPED_TRACE(to);
    // The first pass sends nothing and checks the view as created. The proposed rectangle is one
    // pixel in size, so only its corner can be used and the form's size has to come from the help
    // view.
    if (to != from)
      ChangeDpi(ws->FormWindow(), to, RECT{40, 30, 41, 31});
    const FontLook look = LookOf(memo);
    EXPECT_TRUE(look.trueType);
    EXPECT_TRUE(look.fixedPitch);
    EXPECT_TRUE(look.cyrillic);
    EXPECT_EQ(look.charHeight, MulDiv(8, to, 72));
    const SIZE view = ClientSize(memo), client = ClientSize(ws->FormWindow());
    RECT outer;
    GetWindowRect(memo, &outer);
    // Each size is reached from the one before, with rounding on the way, so one pixel of
    // difference is allowed.
    EXPECT_NEAR(outer.right - outer.left, MulDiv(683, to, dpi), 1);
    EXPECT_NEAR(outer.bottom - outer.top, MulDiv(384, to, dpi), 1);
    // The outer size is compared because the scroll bars take their part out of the view's client
    // area.
    EXPECT_EQ(client.cx, outer.right - outer.left); // the form still fits the view
    EXPECT_EQ(client.cy, outer.bottom - outer.top);
    EXPECT_GT(view.cx, 0);
    if (to != from) {
      EXPECT_EQ(ws->FormLeft(), 40);
      EXPECT_EQ(ws->FormTop(), 30);
    }
    from = to;
  }
}

TEST_F(Win32Windows, ProgressFormScalesItsControlsToAnotherMonitorsDpi) {
  ws->CreateLabel(8, 8, FontStyle{u"Arial", 13, 0}, u"Поиск новых версий");
  ws->CreateProgressBar(10, 34, 377, 21);
  ws->ShowForm();
  const SIZE label = ClientSize(ws->LabelWindow());
  for (int to : {192, 144, dpi}) {
    SCOPED_TRACE(to);
    ChangeDpi(ws->FormWindow(), to, RECT{100, 50, 101, 51});
    // Expected values come from the 96 DPI figures each time, so rounding must not add up over the
    // moves: 377 gives 754 at 192 DPI and 566 at 144.
    const auto at = [&](int v) { return MulDiv(v, to, 96); };
    const SIZE client = ClientSize(ws->FormWindow());
    EXPECT_EQ(client.cx, at(395));
    EXPECT_EQ(client.cy, at(74));
    EXPECT_EQ(ws->FormLeft(), 100);
    EXPECT_EQ(ws->FormTop(), 50);
    RECT bar;
    GetWindowRect(ws->BarWindow(), &bar);
    // Treats the rectangle as two points and turns screen coordinates into those of the form's
    // client area.
    MapWindowPoints(HWND_DESKTOP, ws->FormWindow(), reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.left, at(10));
    EXPECT_EQ(bar.top, at(34));
    EXPECT_EQ(bar.right - bar.left, at(377));
    EXPECT_EQ(bar.bottom - bar.top, at(21));
    // The status line is measured anew in its font at this DPI.
    const SIZE now = ClientSize(ws->LabelWindow());
    // Text does not grow exactly with the DPI, so a quarter plus one pixel is allowed: 16 high at
    // 96 DPI may be 32 give or take 9 at 192.
    EXPECT_NEAR(now.cy, MulDiv(label.cy, to, dpi), label.cy * to / dpi / 4 + 1);
    EXPECT_NEAR(now.cx, MulDiv(label.cx, to, dpi), label.cx * to / dpi / 4 + 1);
  }
}

TEST_F(Win32Windows, CloseRequestReachesTheHandlerAndTheWindowStays) {
  ws->ShowForm();
  SendMessageW(ws->FormWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(IsWindowVisible(ws->FormWindow()));
  SendMessageW(ws->AppWindow(), WM_CLOSE, 0, 0); // the taskbar button's close
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(IsWindow(ws->AppWindow()));
}

TEST_F(Win32Windows, PumpHandlesWhatWaitsAndTheLoopEndsWhenTheApplicationDoes) {
  ws->ShowForm();
  // Posted, not sent: the request waits in the queue, so the count can rise only once messages are
  // pumped.
  PostMessageW(ws->FormWindow(), WM_CLOSE, 0, 0);
  ws->ProcessMessages();
  EXPECT_EQ(closes, 1);
  const auto before = std::chrono::steady_clock::now();
  ws->ProcessMessages(); // nothing waits: returns at once
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));

  PostMessageW(ws->FormWindow(), WM_CLOSE, 0, 0);
  // One close was counted above, so the posted one makes it two and ends the loop.
  ws->RunLoop([this] { return closes >= 2; });
  EXPECT_EQ(closes, 2);

  // A quit request met while pumping is only noted; the loop then ends at once.
  PostQuitMessage(0);
  ws->ProcessMessages();
  // The condition never asks for an end, so only the quit noted before can let this call return.
  ws->RunLoop([] { return false; });
}

} // namespace
} // namespace sys::win32
