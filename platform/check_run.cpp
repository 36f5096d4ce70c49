/*
 * Replaces the window system, clock and shell for a check run, so that the program takes its usual
 * path while errors and launches become lines of text. The three factories return these
 * replacements; the windows and the shell write to one shared TCheckOutput, which also keeps the
 * worst outcome reported. Nothing waits for a user or a timer: sleeping returns at once and the
 * message loop asks for the close itself.
 */
#include "platform/check_run.h"

#include <algorithm>

#include "platform/headless_window_system.h"
#include "platform/window_system.h"

namespace sys {

void TCheckOutput::Line(std::u16string_view text, Outcome outcome) {
  std::string line = ToUtf8(BoxLines(text));
  // Each report has to stay on a single line, so line breaks inside a message become blanks before
  // the closing one is added.
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  // The text is finished before the lock is taken. Writing it and raising the worst outcome under
  // one lock keeps lines from several threads whole; the outcome can only rise.
  const std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  worst_ = std::max(worst_, static_cast<int>(outcome));
}

namespace {

// The headless window system's layout with every output turned into check lines.
class CheckWindows final : public WindowSystem {
public:
  // The layout object gets no streams, as it serves only for sizes and positions.
  explicit CheckWindows(TCheckOutput& out) : out_(out), layout_(nullptr, nullptr) {}

  void SetTitle(const UString&) override {}
  void* Handle() override { return nullptr; }
  void CreateForm(const UString& caption, int clientWidth, int clientHeight, const FontStyle& font,
                  std::function<void()> onClose) override {
    // The layout gets an empty close handler; the real one is kept here, for RunLoop to call.
    layout_.CreateForm(caption, clientWidth, clientHeight, font, {});
    onClose_ = std::move(onClose);
  }
  void ShowForm() override {}
  void SetFormCaption(const UString&) override {}
  void SetFormBorderStyle(BorderStyle) override {}
  void SetFormAutoSize(bool) override {}
  int FormLeft() override { return layout_.FormLeft(); }
  int FormTop() override { return layout_.FormTop(); }
  int FormWidth() override { return layout_.FormWidth(); }
  int FormHeight() override { return layout_.FormHeight(); }
  void SetFormLeft(int left) override { layout_.SetFormLeft(left); }
  void SetFormTop(int top) override { layout_.SetFormTop(top); }
  void CreateLabel(int, int, const FontStyle&, const UString&) override {}
  void SetLabelText(const UString&) override {}
  void RepaintLabel() override {}
  void DestroyLabel() override {}
  void CreateProgressBar(int, int, int, int) override {}
  void SetProgress(const ProgressView&) override {}
  void RepaintProgressBar() override {}
  void DestroyProgressBar() override {}
  void SetTaskbarProgress(bool, int64_t, int64_t) override {}
  void CreateMemo(int, int, const FontStyle&) override {}
  void SetMemoSize(int width, int height) override { layout_.SetMemoSize(width, height); }
  void MemoAddLine(const UString&) override {
    // The help screen arrives as many memo lines but is reported as one failure, so only the first
    // line counts.
    if (!helpTold_)
      out_.Line(u"would fail: no action file to read (the help screen would show)",
                TCheckOutput::kWouldFail);
    helpTold_ = true;
  }
  void MemoClear() override {}
  void SetMemoSelStart(int) override {}
  void FocusMemo() override {}
  int ScreenWidth() override { return layout_.ScreenWidth(); }
  int ScreenHeight() override { return layout_.ScreenHeight(); }
  void ProcessMessages() override {}
  void RunLoop(const std::function<bool()>& ending) override {
    // No user can close the form, so the loop requests it once and returns, even if the handler
    // refuses. An application that is already ending is left alone.
    if (!ending() && onClose_)
      onClose_();
  }
  void ErrorBox(const UString& caption, const UString& text) override {
    out_.Line(u"would fail: " + caption + u": " + text, TCheckOutput::kWouldFail);
  }
  void FatalBox(const UString& caption, const UString& text) override {
    out_.Line(u"would fail: " + caption + u": " + text, TCheckOutput::kWouldFail);
  }

private:
  TCheckOutput& out_;
  HeadlessWindowSystem layout_;
  std::function<void()> onClose_;
  bool helpTold_ = false;
};

class CheckSleep final : public Clock {
public:
  // Pauses the program asks for are skipped, so a check takes no longer because of them.
  void Sleep(int) override {}
};

class CheckLaunch final : public Shell {
public:
  explicit CheckLaunch(TCheckOutput& out) : out_(out) {}
  int Execute(void*, const UString& operation, const UString& file, const UString& parameters,
              const UString& directory, int showCmd) override {
    if (file.empty()) {
      out_.Line(u"would start nothing: no FILENAME in [RUN]");
    } else {
      out_.Line(u"would start " + file + u"; parameters: " + parameters + u"; folder: " +
                (directory.empty() ? u"(current)" : directory) + u"; verb: " + operation +
                u"; show " + IntToStr(showCmd));
    }
    // RunShell's log counts results above 32 as started, so the caller goes on as after a real
    // launch.
    return 42; // a start, as the shell counts it
  }

private:
  TCheckOutput& out_;
};

} // namespace

// The returned object keeps a reference to the output, which must therefore outlive it; the same
// holds for the shell below.
std::unique_ptr<WindowSystem> MakeCheckWindowSystem(TCheckOutput& out) {
  return std::make_unique<CheckWindows>(out);
}

std::unique_ptr<Clock> MakeCheckClock() {
  return std::make_unique<CheckSleep>();
}

std::unique_ptr<Shell> MakeCheckShell(TCheckOutput& out) {
  return std::make_unique<CheckLaunch>(out);
}

} // namespace sys
