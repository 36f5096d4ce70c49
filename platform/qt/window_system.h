// The window system on Linux: Qt Widgets for the form and its controls, QMessageBox for the
// boxes, the launcher entry signal on the session bus for the taskbar progress.
#pragma once

#include <QSize>
#include <QString>
#include <memory>

#include "platform/window_system.h"

class QWidget;
class QLabel;
class QPlainTextEdit;
class QEventLoop;

namespace sys::qt {

class FormWidget;
class BarWidget;
class LauncherEntry;

class QtWindowSystem final : public WindowSystem {
public:
  // Needs a QApplication; the widgets go with this object, so it must go before it.
  QtWindowSystem();
  ~QtWindowSystem() override;

  void SetTitle(const UString& title) override;
  void* Handle() override;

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

  // For tests of this layer; the form and its controls as they are to be painted.
  QWidget* Form();
  QLabel* Label();
  QWidget* Bar();
  QPlainTextEdit* Memo() const { return memo_; }

private:
  // Brings the status line and the bar to what was last written to them.
  void ApplyPending();
  void UpdateTitle();
  void FollowMemo();
  void WaitUntilMapped();

  std::unique_ptr<FormWidget> form_;
  QLabel* label_ = nullptr;
  BarWidget* bar_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  UString labelText_; // written, not yet given to the label
  bool labelPending_ = false;
  std::unique_ptr<LauncherEntry> launcher_;
  QSize clientSize_;
  UString title_, caption_;
  BorderStyle border_ = BorderStyle::None;
  bool autoSize_ = false;
  bool shown_ = false;
};

// A box's text as Qt draws it, one "\n" per line break (BoxLines).
QString BoxText(const UString& text);

// Destroys the window system that NativeWindowSystem() made, while Qt is still there.
void ReleaseNativeWindowSystem();

} // namespace sys::qt
