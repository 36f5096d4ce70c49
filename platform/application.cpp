/*
 * Turns calls on the application, the form and its controls into calls on the window system given
 * at construction. Label, bar and memo keep their own text, range and lines, so these can be read
 * back without asking it. A close that is not refused marks the application as terminated, which
 * ends Run, and bar changes are passed on to a linked taskbar. Sleep and MessageDlgError use the
 * global Application, which must be set first.
 */
#include "platform/application.h"

#include <algorithm>
#include <cmath>

namespace sys {

TApplication* Application = nullptr;

TApplication::TApplication(WindowSystem& ws, Clock& clock, Shell& shell)
    : ws_(ws), clock_(clock), shell_(shell) {}

TApplication::~TApplication() = default;

void TApplication::SetTitle(const UString& title) {
  title_ = title;
  ws_.SetTitle(title);
}

void TApplication::ProcessMessages() {
  ws_.ProcessMessages();
}

void* TApplication::Handle() {
  return ws_.Handle();
}

void TApplication::Run() {
  // A form closed before the loop starts, as after a RunVers that returned true, has already set
  // the flag, so the loop is not entered at all.
  if (terminated_)
    return;
  ws_.RunLoop([this] { return terminated_; });
}

void Sleep(int milliseconds) {
  Application->TheClock().Sleep(milliseconds);
}

TForm::TForm(TApplication& app, const UString& caption, int clientWidth, int clientHeight,
             const FontStyle& font)
    : app_(app) {
  // The close callback holds a pointer to this form, so it must not be called once the form is
  // gone.
  ws().CreateForm(caption, clientWidth, clientHeight, font, [this] { Close(); });
}

void TForm::Show() {
  ws().ShowForm();
}

void TForm::Close() {
  // The handler may change this value; setting it to caNone refuses the close.
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  // The main form is never hidden or released here: the application ends instead.
  if (action != TCloseAction::caNone)
    app_.Terminate();
}

void TForm::SetCaption(const UString& caption) {
  ws().SetFormCaption(caption);
}
void TForm::SetBorderStyle(BorderStyle style) {
  ws().SetFormBorderStyle(style);
}
void TForm::SetAutoSize(bool on) {
  ws().SetFormAutoSize(on);
}

TLabel::TLabel(TApplication& app, int left, int top, const FontStyle& font, const UString& caption)
    : ws_(app.Windows()), caption_(caption) {
  ws_.CreateLabel(left, top, font, caption);
}

TLabel::~TLabel() {
  ws_.DestroyLabel();
}

void TLabel::SetCaption(const UString& text) {
  caption_ = text;
  ws_.SetLabelText(text);
}

void TLabel::Refresh() {
  ws_.RepaintLabel();
}

// The control is created 21 pixels high.
TProgressBar::TProgressBar(TApplication& app, int left, int top, int width) : ws_(app.Windows()) {
  ws_.CreateProgressBar(left, top, width, 21);
}

TProgressBar::~TProgressBar() {
  ws_.DestroyProgressBar();
}

void TProgressBar::SetMax(double value) {
  if (value == view_.max)
    return;
  view_.max = value;
  // The other end moves along first because std::clamp needs min <= max. With both ends at 150, a
  // maximum of -5 makes the range -5..-5 and the position -5.
  if (value < view_.min)
    view_.min = value;
  view_.position = std::clamp(view_.position, view_.min, view_.max);
  Changed();
}

void TProgressBar::SetMin(double value) {
  if (value == view_.min)
    return;
  view_.min = value;
  if (value > view_.max)
    view_.max = value;
  view_.position = std::clamp(view_.position, view_.min, view_.max);
  Changed();
}

void TProgressBar::SetPosition(double value) {
  if (value == view_.position)
    return;
  // An empty range does not limit the position, so 7 is stored as 7 in the range -5..-5.
  if (view_.max > view_.min)
    value = std::clamp(value, view_.min, view_.max);
  // Compared again after clamping: a bar standing at its maximum of 3 that is set to 4 ends up at
  // 3 and is not redrawn.
  if (value == view_.position)
    return;
  view_.position = value;
  Changed();
}

void TProgressBar::Changed() {
  double range = view_.max - view_.min;
  // An empty range counts as 0 percent, which avoids dividing by zero. Position 2 in 0..3 gives
  // 0.667 and is rounded to 67.
  double share = range > 0 ? (view_.position - view_.min) / range : 0;
  view_.percent = static_cast<int>(std::clamp(std::lround(share * 100), 0L, 100L));
  ws_.SetProgress(view_);
  if (taskbar_)
    taskbar_->BarChanged();
}

void TProgressBar::Refresh() {
  ws_.RepaintProgressBar();
}

TTaskbarProgress::TTaskbarProgress(TApplication& app, const TProgressBar& bar)
    : ws_(app.Windows()), bar_(bar) {}

void TTaskbarProgress::SetActive(bool on) {
  if (on == active_)
    return;
  active_ = on;
  // Switching on shows the bar's present state at once instead of waiting for its next change.
  if (on)
    BarChanged();
  else
    ws_.SetTaskbarProgress(false, 0, 0);
}

void TTaskbarProgress::BarChanged() {
  if (!active_)
    return;
  const ProgressView& v = bar_.View();
  // The taskbar range starts at zero, so both values are shifted by the minimum: position 2 in
  // 1..4 is sent as 1 of 3.
  ws_.SetTaskbarProgress(true, std::llround(v.position - v.min), std::llround(v.max - v.min));
}

TMemo::TMemo(TApplication& app, int left, int top, const FontStyle& font) : ws_(app.Windows()) {
  ws_.CreateMemo(left, top, font);
}

void TMemo::SetSize(int width, int height) {
  ws_.SetMemoSize(width, height);
}

void TMemo::Add(const UString& line) {
  lines_.push_back(line);
  ws_.MemoAddLine(line);
}

void TMemo::Clear() {
  lines_.clear();
  ws_.MemoClear();
}

void TMemo::SetSelStart(int pos) {
  ws_.SetMemoSelStart(pos);
}
void TMemo::SetFocus() {
  ws_.FocusMemo();
}

void MessageDlgError(const UString& text) {
  Application->Windows().ErrorBox(u"Error", text);
}

} // namespace sys
