/*
 * Turns progress requests into ITaskbarList3 calls. Set stores the request before checking whether
 * it can be shown, so HandleMessage can replay the latest one through Show once the button is
 * announced. The calls address window_, so SetWindow has to come before the announcement is
 * handled.
 */
#include "platform/win32/taskbar.h"

namespace sys::win32 {

namespace {

class ShellList : public TaskbarList {
public:
  explicit ShellList(ITaskbarList3* list) : list_(list) {}
  // Gives back the reference taken over by the constructor, which adds none; a copy would release
  // it twice.
  ~ShellList() override { list_->Release(); }
  ShellList(const ShellList&) = delete;
  ShellList& operator=(const ShellList&) = delete;
  void SetProgressState(HWND window, TBPFLAG state) override {
    list_->SetProgressState(window, state);
  }
  void SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
    list_->SetProgressValue(window, completed, total);
  }

private:
  ITaskbarList3* list_;
};

// Negative counts become 0; a plain cast would turn -1 into the largest ULONGLONG.
ULONGLONG NonNegative(int64_t v) {
  return v > 0 ? static_cast<ULONGLONG>(v) : 0;
}

} // namespace

std::unique_ptr<TaskbarList> ShellTaskbarList() {
  ITaskbarList3* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&list))) ||
      list == nullptr)
    return nullptr;
  // On failure the reference is released here, as no ShellList owns it yet.
  if (FAILED(list->HrInit())) {
    list->Release();
    return nullptr;
  }
  return std::make_unique<ShellList>(list);
}

TaskbarProgress::TaskbarProgress(std::unique_ptr<TaskbarList> list) : list_(std::move(list)) {}

UINT TaskbarProgress::ButtonCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void TaskbarProgress::Set(bool visible, int64_t completed, int64_t total) {
  // The state is sent only on a change between hidden and visible; further steps send just the
  // value.
  const bool wasVisible = visible_;
  visible_ = visible;
  completed_ = NonNegative(completed);
  total_ = NonNegative(total);
  if (!list_ || !buttonExists_)
    return; // shown once the shell announces the button
  if (visible)
    Show(!wasVisible);
  else if (wasVisible)
    list_->SetProgressState(window_, TBPF_NOPROGRESS);
}

bool TaskbarProgress::HandleMessage(UINT message) {
  // RegisterWindowMessageW returns 0 on failure, which equals WM_NULL; the first test keeps that
  // message from counting as the announcement.
  if (message == 0 || message != ButtonCreatedMessage())
    return false;
  buttonExists_ = true;
  // A new button shows no progress: only an active indicator needs bringing up to date.
  if (list_ && visible_)
    Show(true);
  return true;
}

void TaskbarProgress::Show(bool withState) {
  if (withState)
    list_->SetProgressState(window_, TBPF_NORMAL);
  list_->SetProgressValue(window_, completed_, total_);
}

} // namespace sys::win32
