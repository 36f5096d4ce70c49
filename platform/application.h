// The application object, the form and its controls, as the class library gives them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/run_log.h"
#include "platform/window_system.h"

namespace sys {

class TForm;
class TCheckOutput;

class TApplication {
public:
  TApplication(WindowSystem& ws, Clock& clock, Shell& shell);
  ~TApplication();
  void Initialize() {}
  // Creates the main form; it lives as long as the application object.
  template <class F> F* CreateForm() {
    auto form = std::make_unique<F>(*this);
    F* result = form.get();
    mainForm_ = std::move(form);
    return result;
  }
  void SetTitle(const UString& title);
  const UString& Title() const { return title_; }
  // Handles every waiting message and returns.
  void ProcessMessages();
  // The application window: owner of the launch, carrier of the taskbar button.
  void* Handle();
  // The message loop: returns once the application is marked as ending.
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  WindowSystem& Windows() { return ws_; }
  Clock& TheClock() { return clock_; }
  Shell& TheShell() { return shell_; }
  // The administrator's log of this run, off unless the action file asks for one.
  TRunLog& Log() { return log_; }
  // Where a check run tells what it would do; null in a real run.
  TCheckOutput* Check() const { return check_; }
  void SetCheck(TCheckOutput* check) { check_ = check; }

private:
  WindowSystem& ws_;
  Clock& clock_;
  Shell& shell_;
  UString title_;
  bool terminated_ = false;
  TRunLog log_;
  TCheckOutput* check_ = nullptr;
  std::unique_ptr<TForm> mainForm_;
};

// The one application object of the process.
extern TApplication* Application;

// The platform's sleep: blocks the thread.
void Sleep(int milliseconds);

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm {
public:
  TForm(TApplication& app, const UString& caption, int clientWidth, int clientHeight,
        const FontStyle& font);
  virtual ~TForm() = default;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  void Show();
  // Runs the close handler; a main form that is not refused ends the application.
  void Close();
  void SetCaption(const UString& caption);
  void SetBorderStyle(BorderStyle style);
  void SetAutoSize(bool on);
  int Left() { return ws().FormLeft(); }
  int Top() { return ws().FormTop(); }
  int Width() { return ws().FormWidth(); }
  int Height() { return ws().FormHeight(); }
  void SetLeft(int v) { ws().SetFormLeft(v); }
  void SetTop(int v) { ws().SetFormTop(v); }

protected:
  virtual void DoClose(TCloseAction& action) {}
  WindowSystem& ws() { return app_.Windows(); }
  TApplication& app_;
};

class TTaskbarProgress;

// Status line: sized to its text, one line, "&" drawn as written.
class TLabel {
public:
  TLabel(TApplication& app, int left, int top, const FontStyle& font, const UString& caption);
  ~TLabel();
  void SetCaption(const UString& text);
  const UString& Caption() const { return caption_; }
  void Refresh();

private:
  WindowSystem& ws_;
  UString caption_;
};

// Range and position rules of the progress bar; the window system only draws.
class TProgressBar {
public:
  TProgressBar(TApplication& app, int left, int top, int width);
  ~TProgressBar();
  // Properties.Max / Properties.Min.
  void SetMax(double value);
  void SetMin(double value);
  double Max() const { return view_.max; }
  double Min() const { return view_.min; }
  double Position() const { return view_.position; }
  void SetPosition(double value);
  void Refresh();
  void LinkTaskbar(TTaskbarProgress* taskbar) { taskbar_ = taskbar; }
  const ProgressView& View() const { return view_; }

private:
  void Changed();
  WindowSystem& ws_;
  ProgressView view_;
  TTaskbarProgress* taskbar_ = nullptr;
};

// Progress on the taskbar button, following its linked bar while active.
class TTaskbarProgress {
public:
  TTaskbarProgress(TApplication& app, const TProgressBar& bar);
  void SetActive(bool on);
  bool Active() const { return active_; }
  void BarChanged();

private:
  WindowSystem& ws_;
  const TProgressBar& bar_;
  bool active_ = false;
};

class TMemo {
public:
  TMemo(TApplication& app, int left, int top, const FontStyle& font);
  void SetSize(int width, int height);
  void Add(const UString& line);
  void Clear();
  void SetSelStart(int pos);
  void SetFocus();
  const std::vector<UString>& Lines() const { return lines_; }

private:
  WindowSystem& ws_;
  std::vector<UString> lines_;
};

// MessageDlgPosHelp with the error kind, one "OK" button, centred.
void MessageDlgError(const UString& text);

} // namespace sys
