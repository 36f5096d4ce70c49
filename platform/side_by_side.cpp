#include "platform/side_by_side.h"

#include <algorithm>

namespace sys {

void TSideBySideTrial::Ended(Clock::time_point start, Clock::time_point end, size_t entries,
                             bool alone) {
  switch (phase_) {
  case Phase::SideBySide: {
    firstStart_ = began_ ? std::min(firstStart_, start) : start;
    lastEnd_ = began_ ? std::max(lastEnd_, end) : end;
    began_ = true;
    entries_ += entries;
    sideBySideTook_ += end - start;
    // As many reads as may run at once: the time from the first start to the last end is what
    // they cost together.
    if (++reads_ < workers_)
      return;
    sideBySidePerEntry_ = PerEntry(lastEnd_ - firstStart_, entries_ + reads_ - 1);
    if (aloneFirst_) {
      Compare();
    } else if (workers_ == 1 ||
               sideBySidePerEntry_ <= std::chrono::duration<double>(kClearlyFast).count()) {
      far_ = workers_ > 1 && WaitedLong();
      phase_ = Phase::Decided;
    } else {
      phase_ = Phase::Alone;
    }
    return;
  }
  case Phase::Alone: {
    // Reads begun side by side may still end here; only those that ran alone count.
    if (!alone)
      return;
    aloneTook_ += end - start;
    aloneEntries_ += entries;
    ++aloneReads_;
    if (aloneEntries_ + aloneReads_ < (aloneFirst_ ? kAloneFirstEntries : kAloneEntries))
      return;
    alonePerEntry_ = PerEntry(aloneTook_, aloneEntries_ + aloneReads_ - 1);
    if (aloneFirst_ && reads_ == 0)
      phase_ = Phase::SideBySide;
    else
      Compare();
    return;
  }
  case Phase::Decided:
    return;
  }
}

void TSideBySideTrial::Compare() {
  sideBySide_ = sideBySidePerEntry_ <= kGain * alonePerEntry_;
  // Wider only where side by side won by far: a client that serialises, misjudged from one
  // slow read alone, would do far worse with more at once.
  far_ = sideBySidePerEntry_ <= kFarGain * alonePerEntry_ && WaitedLong();
  phase_ = Phase::Decided;
}

} // namespace sys
