// The window system over the Windows API: a hidden application window that carries the
// taskbar button and owns the form; the form with its status line (STATIC), progress bar
// (msctls_progress32 with its percentage painted over it) and help view (EDIT). Fonts and
// sizes follow the DPI of the monitor the form is on.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/win32/taskbar.h"
#include "platform/window_system.h"

namespace sys::win32 {

class Win32WindowSystem : public WindowSystem {
public:
  explicit Win32WindowSystem(std::unique_ptr<TaskbarList> taskbar);
  ~Win32WindowSystem() override;
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  void SetTitle(const UString& title) override;
  void* Handle() override { return app_; }
  void CreateForm(const UString& caption, int clientWidth, int clientHeight, const FontStyle& font,
                  std::function<void()> onClose) override;
  void ShowForm() override;
  void SetFormCaption(const UString& caption) override;
  void SetFormBorderStyle(BorderStyle style) override;
  void SetFormAutoSize(bool on) override;
  int FormLeft() override;
  int FormTop() override;
  int FormWidth() override;
  int FormHeight() override;
  void SetFormLeft(int left) override;
  void SetFormTop(int top) override;
  void CreateLabel(int left, int top, const FontStyle& font, const UString& text) override;
  void SetLabelText(const UString& text) override;
  void RepaintLabel() override;
  void DestroyLabel() override;
  void CreateProgressBar(int left, int top, int width, int height) override;
  void SetProgress(const ProgressView& view) override;
  void RepaintProgressBar() override;
  void DestroyProgressBar() override;
  void SetTaskbarProgress(bool visible, int64_t completed, int64_t total) override;
  void CreateMemo(int left, int top, const FontStyle& font) override;
  void SetMemoSize(int width, int height) override;
  void MemoAddLine(const UString& line) override;
  void MemoClear() override;
  void SetMemoSelStart(int pos) override;
  void FocusMemo() override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  void ProcessMessages() override;
  void RunLoop(const std::function<bool()>& ending) override;
  void ErrorBox(const UString& caption, const UString& text) override;
  void FatalBox(const UString& caption, const UString& text) override;

  // For tests.
  HWND AppWindow() const { return app_; }
  HWND FormWindow() const { return form_; }
  HWND LabelWindow() const { return label_; }
  HWND BarWindow() const { return bar_; }
  HWND MemoWindow() const { return memo_; }
  const TaskbarProgress& Taskbar() const { return taskbar_; }
  // The bar as the high-contrast flag has it drawn.
  void PlainBar(bool on);

private:
  // The bar as the control draws it, with the share done on top; inside BarProc only.
  void PaintBar(HDC dc);
  static LRESULT CALLBACK AppProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                  DWORD_PTR self);
  static LRESULT CALLBACK MemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                   DWORD_PTR self);
  void ApplyProgress();
  void FollowContrast();
  void ApplyMemoText();
  LRESULT OnAppMessage(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnFormMessage(UINT msg, WPARAM wp, LPARAM lp);
  int Scale(int v) const;
  HFONT MakeFont(const FontStyle& font) const;
  void Refont(HWND control, HFONT& font, const FontStyle& style);
  void OnDpiChanged(int dpi, const RECT& proposed);
  void FitLabel(const UString& text);
  void FitFormToContent();
  RECT ChildRect(HWND child) const;
  void ActivateForm();

  TaskbarProgress taskbar_;
  int dpi_ = 96; // of the monitor the form is on
  HWND app_ = nullptr;
  HWND form_ = nullptr;
  HWND label_ = nullptr;
  HWND bar_ = nullptr;
  HWND memo_ = nullptr;
  HFONT formFont_ = nullptr;
  HFONT labelFont_ = nullptr;
  HFONT memoFont_ = nullptr;
  FontStyle formStyle_, labelStyle_, memoStyle_; // made anew at another DPI
  RECT labelArea_ = {};                          // what the label covered since it was last painted
  ProgressView view_;
  bool barPending_ = false; // view_ not yet given to the control
  bool barInvalid_ = false; // the bar is to be painted
  bool barPlain_ = false;   // drawn without a visual style, under high contrast
  UString memoText_;        // every line added since the help view was emptied
  bool memoPending_ = false;
  std::function<void()> onClose_;
  bool shown_ = false;
  bool autoSize_ = false;
  bool quit_ = false;
  BorderStyle border_ = BorderStyle::None;
};

} // namespace sys::win32
