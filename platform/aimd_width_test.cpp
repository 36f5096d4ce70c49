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

} // namespace
