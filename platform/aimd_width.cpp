#include "platform/aimd_width.h"

#include <algorithm>
#include <cstdint>

namespace sys {

TAimdWidth::TAimdWidth(size_t most, size_t start)
    : most_(std::max<size_t>(most, 1)), width_(std::clamp<size_t>(start, 1, most_)) {}

void TAimdWidth::Answered(Clock::duration took, bool workAhead) {
  if (!seen_ || took < fastest_)
    fastest_ = took;
  seen_ = true;
  const auto scaled = [this](double factor, std::chrono::microseconds margin) {
    return std::chrono::duration_cast<Clock::duration>(fastest_ * factor) + margin;
  };
  if (ignore_ > 0) {
    // Asked while more were in flight: says nothing of the new width.
    --ignore_;
    return;
  }
  if (took > scaled(kSlowFactor, kSlowMargin)) {
    ignore_ = width_ - 1;
    width_ = std::max<size_t>(1, width_ / 2);
    slowStart_ = false;
    round_ = 0;
    allFast_ = true;
    return;
  }
  const bool fast = took <= scaled(kFastFactor, kFastMargin);
  if (slowStart_ && workAhead) {
    // One more for each fast answer: twice as many after each round that was all fast.
    if (fast)
      width_ = std::min(most_, width_ + 1);
    return;
  }
  allFast_ = allFast_ && fast;
  if (++round_ < width_)
    return;
  if (allFast_)
    width_ = std::min(most_, width_ + 1);
  round_ = 0;
  allFast_ = true;
}

bool OneMorePays(size_t waiting, size_t helpers, TAimdWidth::Clock::duration holding,
                 TAimdWidth::Clock::duration busyFor, TAimdWidth::Clock::duration startCost) {
  using Duration = TAimdWidth::Clock::duration;
  if (holding <= Duration::zero() || startCost <= Duration::zero())
    return false;
  const auto n = static_cast<int64_t>(std::max<size_t>(helpers, 1));
  // Work ahead W in helper time: the n serve n * startCost of it while one more starts, and the
  // rest, shared n + 1 ways, must be more than a start each.
  const Duration ahead = std::max(holding * static_cast<int64_t>(waiting), busyFor * n);
  return ahead > startCost * (2 * n + 1);
}

} // namespace sys
