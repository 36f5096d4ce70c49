/*
 * Stands in for the window system, clock and shell by appending a text line to one shared log for
 * each recorded call, so a test can check what happened and in which order. Some form state is
 * kept beside the log, and the form's size and its centring on the screen are worked out from it.
 * The pump and sleep hooks and the stored close handler let a test step in during a run.
 * TestApplication builds a TApplication over one such recorder and publishes it as the global
 * Application while it lives.
 */
#include "platform/testing/recording_window_system.h"

#include <cmath>
#include <sstream>

#include "platform/command_line.h"

namespace sys::testing {

namespace {

std::string Num(double v) {
  // Whole numbers are written without an exponent: 2000000 stays "2000000", where the stream below
  // would give "2e+06". The 1e15 limit keeps the cast within long long; fractions, infinities and
  // NaN go to the stream.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<long long>(v));
  std::ostringstream s;
  s << v;
  return s.str();
}

} // namespace

// A prefix can cover several kinds of event: "bar" returns the values as well as "bar repaint" and
// "bar destroy". An empty prefix returns the whole log.
std::vector<std::string> Recorder::Only(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.rfind(prefix, 0) == 0)
      out.push_back(e);
  return out;
}

// Does nothing until CreateForm has stored a handler.
void Recorder::RequestClose() {
  if (onClose_)
    onClose_();
}

void Recorder::SetTitle(const UString& title) {
  Add("title " + ToUtf8(title));
}

void Recorder::CreateForm(const UString& caption, int w, int h, const FontStyle& font,
                          std::function<void()> onClose) {
  clientWidth = w;
  clientHeight = h;
  onClose_ = std::move(onClose);
  Add("form " + std::to_string(w) + "x" + std::to_string(h));
}

void Recorder::ShowForm() {
  // Centres on the first show only, so a later show keeps a position set in between. Border,
  // auto-size and memo size count only if set before: a client width of 400 with a dialog border
  // is 416 wide, which puts left at (1366 - 416) / 2 = 475.
  if (!shown_) {
    left_ = (screenWidth - FormWidth()) / 2;
    top_ = (screenHeight - FormHeight()) / 2;
  }
  shown_ = true;
  Add("show");
}

void Recorder::SetFormCaption(const UString& caption) {
  Add("caption " + ToUtf8(caption));
}

void Recorder::SetFormBorderStyle(BorderStyle style) {
  border = style;
  Add(style == BorderStyle::Dialog ? "border dialog" : "border none");
}

void Recorder::SetFormAutoSize(bool on) {
  autoSize = on;
  Add(on ? "autosize on" : "autosize off");
}

int Recorder::FormWidth() {
  // A memo width of 0 means no memo size was set yet, so an auto-sized form falls back to its
  // client width.
  int w = autoSize && memoWidth_ ? memoWidth_ : clientWidth;
  return border == BorderStyle::Dialog ? w + 2 * dialogFrameX : w;
}

int Recorder::FormHeight() {
  int h = autoSize && memoHeight_ ? memoHeight_ : clientHeight;
  return border == BorderStyle::Dialog ? h + dialogFrameTop + dialogFrameBottom : h;
}

void Recorder::SetFormLeft(int left) {
  left_ = left;
  Add("left " + std::to_string(left));
}

void Recorder::SetFormTop(int top) {
  top_ = top;
  Add("top " + std::to_string(top));
}

void Recorder::CreateLabel(int, int, const FontStyle&, const UString&) {}
void Recorder::SetLabelText(const UString& text) {
  Add("label " + ToUtf8(text));
}
void Recorder::RepaintLabel() {
  Add("label repaint");
}
void Recorder::DestroyLabel() {
  Add("label destroy");
}
void Recorder::CreateProgressBar(int, int, int, int) {}

void Recorder::SetProgress(const ProgressView& v) {
  Add("bar " + Num(v.position) + " of " + Num(v.min) + ".." + Num(v.max) + " " +
      std::to_string(v.percent) + " %");
}

void Recorder::RepaintProgressBar() {
  Add("bar repaint");
}
void Recorder::DestroyProgressBar() {
  Add("bar destroy");
}

void Recorder::SetTaskbarProgress(bool visible, int64_t completed, int64_t total) {
  if (visible)
    Add("taskbar " + std::to_string(completed) + "/" + std::to_string(total));
  else
    Add("taskbar off");
}

void Recorder::CreateMemo(int, int, const FontStyle& font) {
  Add("memo " + ToUtf8(font.name) + " " + std::to_string(font.points));
}

void Recorder::SetMemoSize(int width, int height) {
  memoWidth_ = width;
  memoHeight_ = height;
  Add("memo size " + std::to_string(width) + "x" + std::to_string(height));
}

void Recorder::MemoAddLine(const UString& line) {
  memoLines.push_back(line);
  Add("memo add " + ToUtf8(line));
}

void Recorder::MemoClear() {
  memoLines.clear();
  Add("memo clear");
}

void Recorder::SetMemoSelStart(int pos) {
  Add("memo selstart " + std::to_string(pos));
}
void Recorder::FocusMemo() {
  Add("memo focus");
}

void Recorder::ProcessMessages() {
  // Logged before the hook runs, so events the hook causes come after their own "pump" line.
  Add("pump");
  if (onPump)
    onPump();
}

void Recorder::RunLoop(const std::function<bool()>& ending) {
  Add("loop");
  // Nothing to wait for here: a test that wants the loop to end closes the form first.
  (void)ending;
}

void Recorder::ErrorBox(const UString& caption, const UString& text) {
  Add("error box " + ToUtf8(caption) + ": " + ToUtf8(text));
}

void Recorder::FatalBox(const UString& caption, const UString& text) {
  Add("fatal box " + ToUtf8(caption) + ": " + ToUtf8(text));
}

// Returns without waiting; the duration reaches only the log and the hook.
void Recorder::Sleep(int milliseconds) {
  Add("sleep " + std::to_string(milliseconds));
  if (onSleep)
    onSleep(milliseconds);
}

int Recorder::Execute(void*, const UString& operation, const UString& file,
                      const UString& parameters, const UString& directory, int showCmd) {
  Add("shell " + ToUtf8(operation) + "|" + ToUtf8(file) + "|" + ToUtf8(parameters) + "|" +
      ToUtf8(directory) + "|" + std::to_string(showCmd));
  return shellResult;
}

TestApplication::TestApplication(UString self, std::vector<UString> args) {
  // The arguments are set first, so they are in place while TApplication is constructed.
  SetProgramArguments(std::move(self), std::move(args));
  app = std::make_unique<TApplication>(rec, rec, rec);
  Application = app.get();
}

TestApplication::~TestApplication() {
  // Application still points at the object while its destructor runs, and is cleared afterwards so
  // that no dangling pointer outlives the test.
  app.reset();
  Application = nullptr;
}

} // namespace sys::testing
