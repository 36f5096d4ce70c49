// A window system, clock and shell that record what the program does, in order, for unit
// tests: every status text, repaint, pump, bar value, taskbar state, message box and sleep.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"

namespace sys::testing {

class Recorder : public WindowSystem, public Clock, public Shell {
public:
  // The ordered log, one event per line, in UTF-8:
  //   title <t> | form <w>x<h> | show | caption <t> | border dialog|none | autosize on|off
  //   left <n> | top <n> | label <text> | label repaint | label destroy
  //   bar <pos> of <min>..<max> <pct> % | bar repaint | bar destroy
  //   taskbar <completed>/<total> | taskbar off
  //   memo | memo size <w>x<h> | memo clear | memo add <line> | memo selstart <n> | memo focus
  //   pump | loop | error box <caption>: <text> | fatal box <caption>: <text>
  //   sleep <ms> | shell <op>|<file>|<params>|<dir>|<show>
  std::vector<std::string> log;

  // Screen size the form is centred on; outer frame added by a dialog border.
  int screenWidth = 1366, screenHeight = 768;
  int dialogFrameX = 8, dialogFrameTop = 30, dialogFrameBottom = 8;
  // Called on each pump, e.g. to deliver a close request in the middle of a run.
  std::function<void()> onPump;
  // Called on each sleep.
  std::function<void(int)> onSleep;
  int shellResult = 42;

  // Events of one kind only (those starting with `prefix`).
  std::vector<std::string> Only(const std::string& prefix) const;
  // The form's close handler, as a window manager's close command would reach it.
  void RequestClose();

  // WindowSystem
  void SetTitle(const UString& title) override;
  void* Handle() override { return this; }
  void CreateForm(const UString& caption, int clientWidth, int clientHeight, const FontStyle& font,
                  std::function<void()> onClose) override;
  void ShowForm() override;
  void SetFormCaption(const UString& caption) override;
  void SetFormBorderStyle(BorderStyle style) override;
  void SetFormAutoSize(bool on) override;
  int FormLeft() override { return left_; }
  int FormTop() override { return top_; }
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
  int ScreenWidth() override { return screenWidth; }
  int ScreenHeight() override { return screenHeight; }
  void ProcessMessages() override;
  void RunLoop(const std::function<bool()>& ending) override;
  void ErrorBox(const UString& caption, const UString& text) override;
  void FatalBox(const UString& caption, const UString& text) override;

  // Clock
  void Sleep(int milliseconds) override;

  // Shell
  int Execute(void* owner, const UString& operation, const UString& file, const UString& parameters,
              const UString& directory, int showCmd) override;

  // Memo lines as shown.
  std::vector<UString> memoLines;
  int clientWidth = 0, clientHeight = 0;
  bool autoSize = false;
  BorderStyle border = BorderStyle::None;

private:
  void Add(std::string event) { log.push_back(std::move(event)); }
  std::function<void()> onClose_;
  int left_ = 0, top_ = 0;
  int memoWidth_ = 0, memoHeight_ = 0;
  bool shown_ = false;
};

// Sets up sys::Application over a recorder for one test, and the command line.
class TestApplication {
public:
  explicit TestApplication(UString self = u"/opt/kv/KestrovaVers", std::vector<UString> args = {});
  ~TestApplication();
  Recorder rec;
  std::unique_ptr<TApplication> app;
};

} // namespace sys::testing
