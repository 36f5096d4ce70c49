#include "platform/aimd_width.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sys::TAimdWidth;
using ms = std::chrono::milliseconds;

// Widths after each answer of `answers` (in milliseconds).
std::vector<size_t> Widths(TAimdWidth& pace, const std::vector<int>& answers) {
  std::vector<size_t> widths;
  for (int a : answers) {
    pace.Answered(ms(a));
    widths.push_back(pace.Width());
  }
  return widths;
}

TEST(AimdWidth, GrowsByOnePerFastRoundUpToTheMost) {
  TAimdWidth pace(4);
  EXPECT_EQ(pace.Width(), 1u);
  // Rounds of 1, 2 and 3 answers, then it stays at the most.
  EXPECT_EQ(Widths(pace, {10, 10, 12, 11, 10, 10, 10, 10, 10, 10, 10}),
            (std::vector<size_t>{2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4}));
}

// Told of work to come, it grows by one with each fast answer until answers first slow down;
// from then on by one a round, as without.
TEST(AimdWidth, WithWorkAheadGrowsByOnePerFastAnswerUntilTheFirstSlowdown) {
  TAimdWidth pace(8);
  std::vector<size_t> widths;
  // An answer neither fast nor slow (25 against 10) adds nothing.
  for (int a : {10, 10, 25, 12, 10, 10, 10, 10, 10}) {
    pace.Answered(ms(a), true);
    widths.push_back(pace.Width());
  }
  EXPECT_EQ(widths, (std::vector<size_t>{2, 3, 3, 4, 5, 6, 7, 8, 8}));
  pace.Answered(ms(80), true);
  EXPECT_EQ(pace.Width(), 4u);
  // The 7 answers in flight before are not counted, then a round of 4 adds one.
  for (int i = 0; i < 7 + 3; ++i)
    pace.Answered(ms(10), true);
  EXPECT_EQ(pace.Width(), 4u);
  pace.Answered(ms(10), true);
  EXPECT_EQ(pace.Width(), 5u);
}

TEST(AimdWidth, HalvesWhenAnswersSlowDownAndRecovers) {
  TAimdWidth pace(8, 4);
  // A slow answer halves at once; the three answers still in flight from before are not
  // counted, and the next slow one halves again.
  EXPECT_EQ(Widths(pace, {10, 60, 60, 60, 60, 60}), (std::vector<size_t>{4, 2, 2, 2, 2, 1}));
  // The one in flight is not counted; a round with an answer neither fast nor slow keeps the
  // width; fast rounds grow it again.
  EXPECT_EQ(Widths(pace, {60, 30, 10, 10, 10, 10, 10, 10}),
            (std::vector<size_t>{1, 1, 2, 2, 3, 3, 3, 4}));
}

TEST(AimdWidth, NeverBelowOneAndNearbyJitterIsNoSlowdown) {
  TAimdWidth pace(4);
  EXPECT_EQ(Widths(pace, {100, 900, 900}), (std::vector<size_t>{2, 1, 1}));
  // A server a fraction of a millisecond away: answers ten times the fastest are jitter there,
  // and one of 3 ms is no load.
  TAimdWidth near(4);
  near.Answered(std::chrono::microseconds(100));
  for (int i = 0; i < 9; ++i)
    near.Answered(i % 2 ? std::chrono::microseconds(1000) : std::chrono::microseconds(100));
  near.Answered(ms(3));
  EXPECT_EQ(near.Width(), 4u);
}

// One more helper pays where the work ahead leaves each helper, the new one too, more than a
// start's worth once it has started: with start 90 ms and n helpers, more than 90 * (2n + 1) ms.
TEST(OneMorePays, WhereEachHelperHasMoreThanAStartsWorthOfWorkAhead) {
  const struct {
    size_t waiting, helpers;
    int holding, busyFor, start; // ms
    bool pays;
  } cases[] = {
      {30, 1, 15, 0, 90, true},    // an unchanged tree's folders, queued: 450 > 270
      {30, 2, 15, 0, 90, false},   // ... not a third: 450 < 450
      {7, 1, 15, 0, 90, false},    // a few files' look-ups
      {1, 1, 140, 0, 90, false},   // one large file
      {30, 2, 15, 250, 90, true},  // kept busy for long: as much again is to come, 500 > 450
      {30, 8, 60, 400, 150, true}, // a first copy of many files goes on widening
      {30, 1, 15, 0, 400, false},  // a server that many clients load starts connections slowly
      {30, 1, 0, 0, 90, false},    // nothing measured yet
      {30, 1, 15, 0, 0, false},    {0, 0, 15, 300, 90, true}, // counted as one
  };
  for (const auto& c : cases)
    EXPECT_EQ(sys::OneMorePays(c.waiting, c.helpers, ms(c.holding), ms(c.busyFor), ms(c.start)),
              c.pays)
        << c.waiting << " waiting, " << c.helpers << " helpers, " << c.holding << " ms, "
        << c.busyFor << " ms busy, " << c.start << " ms start";
}

} // namespace
