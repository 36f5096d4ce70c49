/*
 * Guards calls into Qt so that a broken display ends the call instead of the process. WatchDisplay
 * must come first: it installs Watch, which sees each Qt message and, on a loss, jumps to the
 * point that WhileDisplayHolds saved in callInQt. LostDisplayWindowSystem sends its calls through
 * that guard and repeats on the fallback the one that was cut short. The flag `lost` is never
 * reset, so after a loss no guarded call enters Qt again.
 */
#include "platform/qt/display_loss.h"

#include <pthread.h>
#include <setjmp.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdio>

#include "platform/posix/display.h"

namespace sys::qt {

namespace {

// The handler that was installed before Watch; messages are still passed on to it.
QtMessageHandler told = nullptr;
bool (*isBroken)() = nullptr;
pthread_t mainThread;
bool lost = false;
// Points to a buffer on the stack of the outermost WhileDisplayHolds, so it must be null again
// before that function returns.
sigjmp_buf* callInQt = nullptr; // where the call into Qt under way started
int exitCodeOnLoss = 1;

// Qt's own end follows this message; it is told first, as it would be.
void Watch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  told(type, context, message);
  // A jump is possible only within the thread that saved the point, so messages from other threads
  // are just passed on. On the main thread an ordinary message ends here too, as long as the
  // connection holds.
  if (!pthread_equal(pthread_self(), mainThread) || !isBroken())
    return;
  // Set before the jump, so that the code it lands in already finds the display gone.
  lost = true;
  if (callInQt)
    siglongjmp(*callInQt, 1);
  // _exit does not flush the C streams, so buffered output would be lost without this.
  std::fflush(nullptr);
  _exit(exitCodeOnLoss);
}

} // namespace

void WatchDisplay(bool (*broken)()) {
  // The thread and the test are stored before the handler goes in, because Watch reads both.
  mainThread = pthread_self();
  isBroken = broken;
  told = qInstallMessageHandler(&Watch);
}

// False without a Qt application and on platforms other than X11, where there is no such native
// interface.
bool XDisplayBroken() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 && X11ConnectionBroken(x11->connection());
}

bool DisplayLost() {
  return lost;
}

void SetExitCodeOnLoss(int code) {
  exitCodeOnLoss = code;
}

// A loss leaves `call` half done: what it did before stays done, and destructors of the frames
// jumped over do not run. A caller that gets false must be ready to do the whole step elsewhere.
bool WhileDisplayHolds(const std::function<void()>& call) {
  if (lost)
    return false;
  if (callInQt) { // a call from Qt back into ours: the outer call is where a loss returns to
    call();
    return true;
  }
  sigjmp_buf here;
  // Returns 0 when the point is saved and 1 when Watch jumps back. The second argument 0 means
  // that the signal mask is neither saved nor restored.
  if (sigsetjmp(here, 0) != 0) {
    callInQt = nullptr;
    return false;
  }
  callInQt = &here;
  call();
  callInQt = nullptr;
  return true;
}

// The form is made at most once, with the latest caption recorded, and before the caller's own
// call reaches the fallback. Without an earlier CreateForm no form is made.
WindowSystem& LostDisplayWindowSystem::Fallback() {
  if (!switched_) {
    switched_ = true;
    if (formMade_)
      fallback_.CreateForm(caption_, clientWidth_, clientHeight_, font_, onClose_);
  }
  return fallback_;
}

void LostDisplayWindowSystem::SetTitle(const UString& title) {
  Pass([&](WindowSystem& ws) { return ws.SetTitle(title); });
}

void* LostDisplayWindowSystem::Handle() {
  return Pass([&](WindowSystem& ws) { return ws.Handle(); });
}

void LostDisplayWindowSystem::CreateForm(const UString& caption, int clientWidth, int clientHeight,
                                         const FontStyle& font, std::function<void()> onClose) {
  // Recorded before the call into Qt, since the display may go in the middle of it and Fallback
  // then needs these values.
  formMade_ = true;
  caption_ = caption;
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;
  font_ = font;
  onClose_ = onClose;
  // Does not use Pass: Fallback already makes the form from the record, and Pass would then call
  // CreateForm there a second time.
  if (!WhileDisplayHolds(
          [&] { shown_.CreateForm(caption, clientWidth, clientHeight, font, onClose); }))
    Fallback(); // made there as recorded
}

void LostDisplayWindowSystem::ShowForm() {
  Pass([&](WindowSystem& ws) { return ws.ShowForm(); });
}

void LostDisplayWindowSystem::SetFormCaption(const UString& caption) {
  // Recorded first, so that a form made in the fallback by this very call already has the new
  // caption.
  caption_ = caption;
  Pass([&](WindowSystem& ws) { return ws.SetFormCaption(caption); });
}

// Unlike the caption, the border style is not recorded; the fallback gets it only from calls that
// reach it after the loss.
void LostDisplayWindowSystem::SetFormBorderStyle(BorderStyle style) {
  Pass([&](WindowSystem& ws) { return ws.SetFormBorderStyle(style); });
}

void LostDisplayWindowSystem::SetFormAutoSize(bool on) {
  Pass([&](WindowSystem& ws) { return ws.SetFormAutoSize(on); });
}

int LostDisplayWindowSystem::FormLeft() {
  return Pass([&](WindowSystem& ws) { return ws.FormLeft(); });
}

int LostDisplayWindowSystem::FormTop() {
  return Pass([&](WindowSystem& ws) { return ws.FormTop(); });
}

// After a loss the size comes from the fallback's form and may differ from an earlier answer.
int LostDisplayWindowSystem::FormWidth() {
  return Pass([&](WindowSystem& ws) { return ws.FormWidth(); });
}

int LostDisplayWindowSystem::FormHeight() {
  return Pass([&](WindowSystem& ws) { return ws.FormHeight(); });
}

void LostDisplayWindowSystem::SetFormLeft(int left) {
  Pass([&](WindowSystem& ws) { return ws.SetFormLeft(left); });
}

void LostDisplayWindowSystem::SetFormTop(int top) {
  Pass([&](WindowSystem& ws) { return ws.SetFormTop(top); });
}

void LostDisplayWindowSystem::CreateLabel(int left, int top, const FontStyle& font,
                                          const UString& text) {
  Pass([&](WindowSystem& ws) { return ws.CreateLabel(left, top, font, text); });
}

// Labels are not recorded, so after a loss the fallback can get this call without having seen
// CreateLabel. The same holds for the progress bar and the memo.
void LostDisplayWindowSystem::SetLabelText(const UString& text) {
  Pass([&](WindowSystem& ws) { return ws.SetLabelText(text); });
}

void LostDisplayWindowSystem::RepaintLabel() {
  Pass([&](WindowSystem& ws) { return ws.RepaintLabel(); });
}

void LostDisplayWindowSystem::DestroyLabel() {
  Pass([&](WindowSystem& ws) { return ws.DestroyLabel(); });
}

void LostDisplayWindowSystem::CreateProgressBar(int left, int top, int width, int height) {
  Pass([&](WindowSystem& ws) { return ws.CreateProgressBar(left, top, width, height); });
}

void LostDisplayWindowSystem::SetProgress(const ProgressView& view) {
  Pass([&](WindowSystem& ws) { return ws.SetProgress(view); });
}

void LostDisplayWindowSystem::RepaintProgressBar() {
  Pass([&](WindowSystem& ws) { return ws.RepaintProgressBar(); });
}

void LostDisplayWindowSystem::DestroyProgressBar() {
  Pass([&](WindowSystem& ws) { return ws.DestroyProgressBar(); });
}

void LostDisplayWindowSystem::SetTaskbarProgress(bool visible, int64_t completed, int64_t total) {
  Pass([&](WindowSystem& ws) { return ws.SetTaskbarProgress(visible, completed, total); });
}

void LostDisplayWindowSystem::CreateMemo(int left, int top, const FontStyle& font) {
  Pass([&](WindowSystem& ws) { return ws.CreateMemo(left, top, font); });
}

void LostDisplayWindowSystem::SetMemoSize(int width, int height) {
  Pass([&](WindowSystem& ws) { return ws.SetMemoSize(width, height); });
}

// Lines added before the loss are not repeated in the fallback; the line being added when the
// display goes is handed over whole.
void LostDisplayWindowSystem::MemoAddLine(const UString& line) {
  Pass([&](WindowSystem& ws) { return ws.MemoAddLine(line); });
}

void LostDisplayWindowSystem::MemoClear() {
  Pass([&](WindowSystem& ws) { return ws.MemoClear(); });
}

void LostDisplayWindowSystem::SetMemoSelStart(int pos) {
  Pass([&](WindowSystem& ws) { return ws.SetMemoSelStart(pos); });
}

void LostDisplayWindowSystem::FocusMemo() {
  Pass([&](WindowSystem& ws) { return ws.FocusMemo(); });
}

int LostDisplayWindowSystem::ScreenWidth() {
  return Pass([&](WindowSystem& ws) { return ws.ScreenWidth(); });
}

int LostDisplayWindowSystem::ScreenHeight() {
  return Pass([&](WindowSystem& ws) { return ws.ScreenHeight(); });
}

void LostDisplayWindowSystem::ProcessMessages() {
  Pass([&](WindowSystem& ws) { return ws.ProcessMessages(); });
}

// When the display goes inside the loop, the fallback starts its own loop with the same `ending`.
// Calls made from within Qt's loop are nested in this one, so a loss during them also returns here
// and drops them unfinished.
void LostDisplayWindowSystem::RunLoop(const std::function<bool()>& ending) {
  Pass([&](WindowSystem& ws) { return ws.RunLoop(ending); });
}

// A box that was up when the display went counts as dismissed; its text is told as where no
// display could be had, since nobody may have read it.
void LostDisplayWindowSystem::ErrorBox(const UString& caption, const UString& text) {
  Pass([&](WindowSystem& ws) { return ws.ErrorBox(caption, text); });
}

void LostDisplayWindowSystem::FatalBox(const UString& caption, const UString& text) {
  Pass([&](WindowSystem& ws) { return ws.FatalBox(caption, text); });
}

} // namespace sys::qt
