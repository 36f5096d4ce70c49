// When the display goes away under a run (the X server killed, the session ended): the run goes
// on without a window to its end and its launch, as where no display could be had.
//
// Qt's X platform, once it finds its connection broken, says so in a warning and calls exit(1)
// from inside its event handling; exit's destructors would then delete widgets under the
// frames still using them. That warning is the sign: a handler of Qt's messages sees the
// connection broken and jumps back to where the program called into Qt (a siglongjmp past
// Qt's frames, which are never entered again), and from then on every call goes to the
// window system of a run without a display. Qt is left as it was, never torn down: the
// process ends with _exit once the run is over, or at once where the loss comes outside any
// call of ours (in Qt's own teardown). Nothing here throws.
#pragma once

#include <functional>
#include <type_traits>

#include "platform/window_system.h"

namespace sys::qt {

// Watches Qt's messages on this (the main) thread for a display that has gone; `broken` tells
// whether it has. Called once the Qt application exists.
void WatchDisplay(bool (*broken)());
// The X connection of the Qt application has broken.
bool XDisplayBroken();

// Whether a watched display has gone.
bool DisplayLost();
// The exit code for an end that Qt forces where no call can jump back (its own teardown).
void SetExitCodeOnLoss(int code);

// Runs `call`, which calls into Qt; false when the display was gone before or went during it
// (then `call` did not run to its end).
bool WhileDisplayHolds(const std::function<void()>& call);

// The window system that stands in for `shown` (Qt's) and hands every call to `fallback`
// (the one without a display) once the display has gone, the form made there as it was here.
class LostDisplayWindowSystem final : public WindowSystem {
public:
  LostDisplayWindowSystem(WindowSystem& shown, WindowSystem& fallback)
      : shown_(shown), fallback_(fallback) {}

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

private:
  // `call` on Qt's window system while the display holds, else on the fallback.
  template <class Call> auto Pass(Call call) {
    if constexpr (std::is_void_v<decltype(call(shown_))>) {
      if (!WhileDisplayHolds([&] { call(shown_); }))
        call(Fallback());
    } else {
      decltype(call(shown_)) result{};
      if (WhileDisplayHolds([&] { result = call(shown_); }))
        return result;
      return call(Fallback());
    }
  }
  // The fallback, the form made there on first use.
  WindowSystem& Fallback();

  WindowSystem& shown_;
  WindowSystem& fallback_;
  bool switched_ = false;
  // The form as made, to be made again in the fallback.
  bool formMade_ = false;
  UString caption_;
  int clientWidth_ = 0, clientHeight_ = 0;
  FontStyle font_;
  std::function<void()> onClose_;
};

} // namespace sys::qt
