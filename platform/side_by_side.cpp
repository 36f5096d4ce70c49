#include "platform/side_by_side.h"

#include <algorithm>

namespace sys {

void TSideBySideTrial::Ended(Clock::time_point start, Clock::time_point end, size_t entries,
                             bool alone) {
  switch (phase_) {
  case Phase::SideBySide: {
    if (warmUp_ > 0) {
      // The first round of copies runs while the threads start, fewer at once than asked:
      // copies count from its end on.
      warmEnd_ = std::max(warmEnd_, end);
      --warmUp_;
      return;
    }
    if (start < warmEnd_)
      return;
    firstStart_ = began_ ? std::min(firstStart_, start) : start;
    lastEnd_ = began_ ? std::max(lastEnd_, end) : end;
    began_ = true;
    entries_ += entries;
    sideBySideTook_ += end - start;
    // As many reads as may run at once: the time from the first start to the last end is what
    // they cost together.
    if (++reads_ < sample_)
      return;
    sideBySidePerEntry_ = PerEntry(lastEnd_ - firstStart_, entries_ + reads_ - 1);
    if (aloneFirst_) {
      Compare();
    } else if (workers_ <= fewer_ ||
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
    aloneStart_ = aloneReads_ > 0 ? std::min(aloneStart_, start) : start;
    aloneEnd_ = aloneReads_ > 0 ? std::max(aloneEnd_, end) : end;
    aloneEntries_ += entries;
    ++aloneReads_;
    if (aloneEntries_ + aloneReads_ < aloneSample_)
      return;
    // One at a time, the reads' own times leave out the caller's pauses between them; several
    // at once cost together the time from the first start to the last end, as side by side.
    alonePerEntry_ = PerEntry(fewer_ == 1 ? aloneTook_ : aloneEnd_ - aloneStart_,
                              aloneEntries_ + aloneReads_ - 1);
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

TSideBySideTrial TSideBySideTrial::ForCopies(size_t copies) {
  TSideBySideTrial trial(copies);
  trial.fewer_ = std::min(trial.workers_, kCopiesFew);
  trial.sample_ = trial.aloneSample_ = kTrialCopies;
  trial.warmUp_ = trial.workers_;
  if (trial.workers_ <= trial.fewer_)
    trial.phase_ = Phase::Decided; // nothing to learn
  return trial;
}

TSideBySideTrial::Timing TSideBySideTrial::CopyBegins() {
  if (phase_ == Phase::Alone)
    return manyGoing_ > 0 ? Timing::Untimed : Timing::Few;
  if (phase_ == Phase::SideBySide)
    ++manyGoing_;
  return Timing::Many;
}

void TSideBySideTrial::CopyEnded(Clock::time_point start, Clock::time_point end, Timing timing) {
  if (timing == Timing::Many && manyGoing_ > 0)
    --manyGoing_;
  if (timing != Timing::Untimed)
    Ended(start, end, 0, timing == Timing::Few);
}

void TSideBySideTrial::Compare() {
  phase_ = Phase::Decided;
  if (fewer_ > 1) {
    // Both widths run side by side: the many stay unless the few were clearly faster.
    sideBySide_ = alonePerEntry_ > kFewGain * sideBySidePerEntry_;
    return;
  }
  sideBySide_ = sideBySidePerEntry_ <= kGain * alonePerEntry_;
  // Wider only where side by side won by far: a client that serialises, misjudged from one
  // slow read alone, would do far worse with more at once.
  far_ = sideBySidePerEntry_ <= kFarGain * alonePerEntry_ && WaitedLong();
}

} // namespace sys
