/*
 * Drives the progress bar, the taskbar progress and the form against a recording window system,
 * and compares the recorded calls with the expected ones. A call that changes nothing must leave
 * no entry.
 */
#include "platform/application.h"

#include <gtest/gtest.h>

#include "platform/testing/recording_window_system.h"

namespace {

using sys::testing::TestApplication;
using Log = std::vector<std::string>;

// The order of the members matters: the bar needs the application, the taskbar needs the bar, and
// they are destroyed in reverse.
struct Bar {
  TestApplication t;
  sys::TProgressBar bar{*t.app, 10, 34, 377};
  sys::TTaskbarProgress taskbar{*t.app, bar};
  Bar() { bar.LinkTaskbar(&taskbar); }
};

TEST(ProgressBar, ClampsStoresAndReportsRoundedPercent) {
  Bar b;
  b.bar.SetMax(3);
  b.bar.SetMin(0);
  b.bar.SetPosition(4); // beyond the maximum: stored as the maximum
  EXPECT_EQ(b.bar.Position(), 3);
  b.bar.SetPosition(2);
  b.bar.SetPosition(-1); // below the minimum: stored as the minimum
  EXPECT_EQ(b.bar.Position(), 0);
  // Five calls leave four entries, because SetMin(0) repeats the minimum the bar already has.
  EXPECT_EQ(b.t.rec.log, (Log{"bar 0 of 0..3 0 %", "bar 3 of 0..3 100 %", "bar 2 of 0..3 67 %",
                              "bar 0 of 0..3 0 %"}));
}

TEST(ProgressBar, RangeWritesMoveTheOtherEnd) {
  Bar b;
  b.bar.SetMin(150); // above the maximum of 100
  EXPECT_EQ(b.bar.Max(), 150);
  b.bar.SetMax(-5); // below the minimum
  EXPECT_EQ(b.bar.Min(), -5);
  EXPECT_EQ(b.bar.Max(), -5);
  // An empty range stores the position unchanged.
  b.bar.SetPosition(7);
  EXPECT_EQ(b.bar.Position(), 7);
}

TEST(ProgressBar, SamePositionChangesNothing) {
  Bar b;
  b.taskbar.SetActive(true);
  // Drops the entry made by switching the taskbar on, so that only SetPosition could add one.
  b.t.rec.log.clear();
  b.bar.SetPosition(0);
  EXPECT_TRUE(b.t.rec.log.empty());
}

TEST(TaskbarProgress, FollowsTheBarOnlyWhileActive) {
  Bar b;
  b.bar.SetMax(4);
  b.taskbar.SetActive(true);
  for (int i = 1; i <= 3; ++i)
    b.bar.SetPosition(b.bar.Position() + 1);
  b.taskbar.SetActive(false);
  b.bar.SetPosition(4);
  // The first entry comes from SetActive itself. The move to 4 happens after switching off and
  // leaves none.
  EXPECT_EQ(b.t.rec.Only("taskbar"),
            (Log{"taskbar 0/4", "taskbar 1/4", "taskbar 2/4", "taskbar 3/4", "taskbar off"}));
  EXPECT_EQ(b.t.rec.Only("bar 3"), (Log{"bar 3 of 0..4 75 %"}));
}

TEST(Form, CloseEndsTheApplicationWithoutHidingTheWindow) {
  TestApplication t;
  sys::TForm form(*t.app, u"VersFm", 395, 74, {u"MS Sans Serif", 11, 0});
  EXPECT_FALSE(t.app->Terminated());
  // Plays the user's close request, which reaches Close through the callback the form registered.
  t.rec.RequestClose();
  EXPECT_TRUE(t.app->Terminated());
  t.app->Run(); // ends at once
  EXPECT_EQ(t.rec.Only("loop"), Log{});
}

} // namespace
