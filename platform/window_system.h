// The window system behind the application object and the controls: Qt on Linux, the
// Windows API on Windows, a recorder in unit tests. Only the platform layer talks to it;
// the program uses TApplication, TForm and the controls.
//
// The natives: NativeWindowSystem in qt/window_system.cpp and win32/window_system.cpp,
// NativeClock in posix/clock.cpp and win32/clock.cpp, NativeShell in posix/shell.cpp and
// win32/shell.cpp. Their calls throw nothing: a window that cannot be made or a program that
// cannot start shows in what they return (Shell::Execute: a value of 32 or less, as
// ShellExecuteW gives).
#pragma once

#include <functional>

#include "platform/text.h"

namespace sys {

enum class BorderStyle { None, Dialog };

struct FontStyle {
  UString name;   // "Arial", "MS Sans Serif", "Courier"; the nearest font stands in
  int pixels = 0; // character height in pixels (font height -n), 0 when points are given
  int points = 0;
};

struct ProgressView {
  double position = 0, min = 0, max = 100;
  int percent = 0; // rounded, at most 100, as written on the bar ("N %")
};

class WindowSystem {
public:
  virtual ~WindowSystem() = default;

  // The application window ("Run Kestrova" carries the taskbar button).
  virtual void SetTitle(const UString& title) = 0;
  virtual void* Handle() = 0;

  // The one form. A close request from outside calls onClose; the window stays as it is.
  virtual void CreateForm(const UString& caption, int clientWidth, int clientHeight,
                          const FontStyle& font, std::function<void()> onClose) = 0;
  // Centred on the screen on the first show; returns once the window is on screen.
  virtual void ShowForm() = 0;
  virtual void SetFormCaption(const UString& caption) = 0;
  virtual void SetFormBorderStyle(BorderStyle style) = 0;
  virtual void SetFormAutoSize(bool on) = 0;
  // Outer rectangle in screen coordinates, frame and caption bar included.
  virtual int FormLeft() = 0;
  virtual int FormTop() = 0;
  virtual int FormWidth() = 0;
  virtual int FormHeight() = 0;
  virtual void SetFormLeft(int left) = 0;
  virtual void SetFormTop(int top) = 0;

  // Status line: one line, sized to its text, "&" shown as written.
  virtual void CreateLabel(int left, int top, const FontStyle& font, const UString& text) = 0;
  virtual void SetLabelText(const UString& text) = 0; // shows at the next repaint
  virtual void RepaintLabel() = 0;                    // painted before it returns
  virtual void DestroyLabel() = 0;

  // Progress bar; the layer above computes the range, clamping and the percentage.
  virtual void CreateProgressBar(int left, int top, int width, int height) = 0;
  virtual void SetProgress(const ProgressView& view) = 0; // shows at the next repaint
  virtual void RepaintProgressBar() = 0;
  virtual void DestroyProgressBar() = 0;

  // Taskbar button progress: shown with completed of total, or removed.
  virtual void SetTaskbarProgress(bool visible, int64_t completed, int64_t total) = 0;

  // Help view: read-only multi-line text, no line breaking, both scroll bars.
  virtual void CreateMemo(int left, int top, const FontStyle& font) = 0;
  virtual void SetMemoSize(int width, int height) = 0;
  virtual void MemoAddLine(const UString& line) = 0;
  virtual void MemoClear() = 0;
  virtual void SetMemoSelStart(int pos) = 0;
  virtual void FocusMemo() = 0;

  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;

  // Handles every waiting message and returns; never waits.
  virtual void ProcessMessages() = 0;
  // Waits for and handles messages until `ending` says the application is to end.
  virtual void RunLoop(const std::function<bool()>& ending) = 0;

  // Modal boxes. Error box of the program: caption "Error", one "OK" button, centred.
  virtual void ErrorBox(const UString& caption, const UString& text) = 0;
  // Last-resort box: "Application Error", task-modal, error icon, "OK".
  virtual void FatalBox(const UString& caption, const UString& text) = 0;
};

// Sleep of the calling thread, a seam for unit tests.
class Clock {
public:
  virtual ~Clock() = default;
  virtual void Sleep(int milliseconds) = 0;
};

// What stands behind ShellExecuteW; a seam for unit tests.
class Shell {
public:
  virtual ~Shell() = default;
  virtual int Execute(void* owner, const UString& operation, const UString& file,
                      const UString& parameters, const UString& directory, int showCmd) = 0;
  // The system's own reason why the last Execute started nothing; empty where none is known.
  virtual UString FailureText() { return UString(); }
};

// The native implementations of this build.
WindowSystem& NativeWindowSystem();
Clock& NativeClock();
Shell& NativeShell();

} // namespace sys
