// The window system where no display can be had (a login script, an ssh session, a session
// started before its display): nothing is shown, the run goes on as with a window. A box's
// text goes to standard error and the box counts as dismissed at once; the help view's lines
// go to standard output, and the help screen counts as closed by its user.
#pragma once

#include <cstdio>

#include "platform/window_system.h"

namespace sys {

class HeadlessWindowSystem final : public WindowSystem {
public:
  HeadlessWindowSystem(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  void SetTitle(const UString& title) override {}
  void* Handle() override { return nullptr; }

  void CreateForm(const UString& caption, int clientWidth, int clientHeight, const FontStyle& font,
                  std::function<void()> onClose) override;
  void ShowForm() override {}
  void SetFormCaption(const UString& caption) override {}
  void SetFormBorderStyle(BorderStyle style) override {}
  void SetFormAutoSize(bool on) override {}
  int FormLeft() override { return left_; }
  int FormTop() override { return top_; }
  int FormWidth() override { return width_; }
  int FormHeight() override { return height_; }
  void SetFormLeft(int left) override { left_ = left; }
  void SetFormTop(int top) override { top_ = top; }

  void CreateLabel(int left, int top, const FontStyle& font, const UString& text) override {}
  void SetLabelText(const UString& text) override {}
  void RepaintLabel() override {}
  void DestroyLabel() override {}

  void CreateProgressBar(int left, int top, int width, int height) override {}
  void SetProgress(const ProgressView& view) override {}
  void RepaintProgressBar() override {}
  void DestroyProgressBar() override {}

  void SetTaskbarProgress(bool visible, int64_t completed, int64_t total) override {}

  void CreateMemo(int left, int top, const FontStyle& font) override {}
  void SetMemoSize(int width, int height) override;
  void MemoAddLine(const UString& line) override;
  void MemoClear() override {}
  void SetMemoSelStart(int pos) override {}
  void FocusMemo() override {}

  // The screen the layout is computed for; nothing is drawn on it.
  int ScreenWidth() override { return 1024; }
  int ScreenHeight() override { return 768; }

  void ProcessMessages() override {}
  // No user can close the window later: it is closed now, as its user would.
  void RunLoop(const std::function<bool()>& ending) override;

  void ErrorBox(const UString& caption, const UString& text) override;
  void FatalBox(const UString& caption, const UString& text) override;

private:
  void Box(const UString& caption, const UString& text);

  std::FILE* out_;
  std::FILE* err_;
  std::function<void()> onClose_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// The one of the process, writing to the standard streams.
WindowSystem& StandardStreamsWindowSystem();

} // namespace sys
