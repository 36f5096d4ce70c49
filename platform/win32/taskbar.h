// Progress on the taskbar button through the shell's ITaskbarList3, behind a seam for tests.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>
#include <memory>

namespace sys::win32 {

// The calls of ITaskbarList3 that the progress makes.
class TaskbarList {
public:
  virtual ~TaskbarList() = default;
  virtual void SetProgressState(HWND window, TBPFLAG state) = 0;
  virtual void SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) = 0;
};

// The shell's taskbar list; null where the system offers none. COM must be initialised.
std::unique_ptr<TaskbarList> ShellTaskbarList();

// The progress of the window that carries the button. It keeps what is wanted and acts only
// once the shell has announced the button with "TaskbarButtonCreated"; at that moment (and
// again whenever the shell announces a new button) it brings the button up to date.
class TaskbarProgress {
public:
  explicit TaskbarProgress(std::unique_ptr<TaskbarList> list);
  void SetWindow(HWND window) { window_ = window; }
  void Set(bool visible, int64_t completed, int64_t total);
  // Every message of the window comes here first; true for the shell's announcement.
  bool HandleMessage(UINT message);
  static UINT ButtonCreatedMessage();
  bool ButtonExists() const { return buttonExists_; }

private:
  void Show(bool withState);
  std::unique_ptr<TaskbarList> list_;
  HWND window_ = nullptr;
  bool buttonExists_ = false;
  bool visible_ = false;
  ULONGLONG completed_ = 0, total_ = 0;
};

} // namespace sys::win32
