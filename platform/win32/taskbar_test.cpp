/*
 * Checks which taskbar calls are made, and when, through a fake list that writes each call into a
 * log owned by the test. The first two tests drive TaskbarProgress directly, without a window. The
 * last one goes through Win32WindowSystem and its message pump, and also checks which window the
 * calls name.
 */
#include "platform/win32/taskbar.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/window_system.h"

namespace sys::win32 {
namespace {

// Records the taskbar list calls as text: "state 2", "value 3/4".
class FakeList : public TaskbarList {
public:
  // The fake is handed over to the object under test, so it reports through references to the
  // test's own variables; these must be declared first to outlive it.
  explicit FakeList(std::vector<std::string>& log, HWND* window = nullptr)
      : log_(log), window_(window) {}
  void SetProgressState(HWND window, TBPFLAG state) override {
    Note(window);
    log_.push_back("state " + std::to_string(state));
  }
  void SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
    Note(window);
    log_.push_back("value " + std::to_string(completed) + "/" + std::to_string(total));
  }

private:
  void Note(HWND window) {
    if (window_)
      *window_ = window;
  }
  std::vector<std::string>& log_;
  HWND* window_;
};

using Log = std::vector<std::string>;
const std::string kNormal = "state " + std::to_string(TBPF_NORMAL);
const std::string kNone = "state " + std::to_string(TBPF_NOPROGRESS);

TEST(Win32Taskbar, WaitsForTheButtonThenBringsItUpToDate) {
  Log log;
  TaskbarProgress p(std::make_unique<FakeList>(log));
  // Neither call is sent, and the second overwrites the first: the announcement yields one state
  // and 1/4, with no trace of 0/4.
  p.Set(true, 0, 4);
  p.Set(true, 1, 4);
  EXPECT_EQ(log, Log{}); // no button yet
  EXPECT_FALSE(p.HandleMessage(WM_PAINT));
  EXPECT_TRUE(p.HandleMessage(TaskbarProgress::ButtonCreatedMessage()));
  EXPECT_EQ(log, (Log{kNormal, "value 1/4"}));
  // Already visible, so only the value goes out; switching off then sends only the state, and its
  // 0/0 is not logged.
  p.Set(true, 2, 4);
  p.Set(false, 0, 0);
  EXPECT_EQ(log, (Log{kNormal, "value 1/4", "value 2/4", kNone}));
  // A new button (the shell restarted) while off: nothing to show.
  log.clear();
  EXPECT_TRUE(p.HandleMessage(TaskbarProgress::ButtonCreatedMessage()));
  EXPECT_EQ(log, Log{});
  // The indicator was hidden, so this counts as a new start and the state precedes the value
  // again.
  p.Set(true, 3, 4);
  EXPECT_EQ(log, (Log{kNormal, "value 3/4"}));
}

TEST(Win32Taskbar, SwitchedOffBeforeTheButtonShowsNothing) {
  Log log;
  TaskbarProgress p(std::make_unique<FakeList>(log));
  p.Set(true, 1, 3);
  p.Set(false, 0, 0);
  p.HandleMessage(TaskbarProgress::ButtonCreatedMessage());
  EXPECT_EQ(log, Log{});
  // With a null list the announcement must still be recognised, without any call through the
  // pointer.
  TaskbarProgress none(nullptr); // no taskbar list on this system
  none.Set(true, 1, 2);
  EXPECT_TRUE(none.HandleMessage(TaskbarProgress::ButtonCreatedMessage()));
}

// The announcement reaches the application window while messages are pumped; the calls
// address that window, not the form.
TEST(Win32Taskbar, AnnouncementSeenWhilePumpingOnTheApplicationWindow) {
  Log log;
  HWND addressed = nullptr;
  Win32WindowSystem ws(std::make_unique<FakeList>(log, &addressed));
  if (!ws.AppWindow())
    GTEST_SKIP() << "no window station";
  ws.CreateForm(u"VersFm", 395, 74, FontStyle{u"MS Sans Serif", 11, 0}, [] {});
  ws.SetTaskbarProgress(true, 0, 2);
  ws.SetTaskbarProgress(true, 1, 2);
  // Posting only queues the message, so the log stays empty until ProcessMessages dispatches it to
  // the application window's procedure.
  PostMessageW(ws.AppWindow(), TaskbarProgress::ButtonCreatedMessage(), 0, 0);
  EXPECT_EQ(log, Log{});
  ws.ProcessMessages();
  EXPECT_EQ(log, (Log{kNormal, "value 1/2"}));
  EXPECT_EQ(addressed, ws.AppWindow());
  ws.SetTaskbarProgress(true, 2, 2);
  ws.SetTaskbarProgress(false, 0, 0);
  EXPECT_EQ(log, (Log{kNormal, "value 1/2", "value 2/2", kNone}));
}

} // namespace
} // namespace sys::win32
