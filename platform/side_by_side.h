// Whether several requests at a time pay off on a file system, learnt from the reads made on it,
// and how many to have in flight: the one rule for the folders read ahead, the copy phase's
// look-ups and the mirroring's copies. Most file systems and share clients answer requests side by
// side, so several in flight hide the waiting; some clients (smbnetfs) take one request at a time
// and grow slower with several waiting. The first reads run side by side (or, for reads that warm a
// cache for the next, alone first, see Order); where they come out clearly fast per entry the
// question is settled. Otherwise a few reads run alone, and side by side stays only where it was
// clearly faster per entry than alone. Where side by side is plainly right (clearly fast per entry,
// or far faster than alone) and yet each read waits long (a server a round trip or more away), more
// reads at once hide more of the waiting. For copies, which all wait and differ only in how many at
// once pay most, "alone" is a few at once (ForCopies). Portable, and it reads no clock: the caller
// times the reads. Not thread-safe: the caller holds its lock. Never fails.
#pragma once

#include <chrono>
#include <cstddef>

namespace sys {

class TSideBySideTrial {
public:
  using Clock = std::chrono::steady_clock;

  // Folder listings at once where each waits for a server: a listing holds two descriptors and
  // no processor while it waits.
  static constexpr size_t kFarReads = 32;
  // Look-ups at once: a look-up holds no descriptor and no processor while it waits, and a
  // client that answers side by side takes a few dozen at once.
  static constexpr size_t kLookUps = 32;
  // Copies at once: each waits for its data to reach the disk, and several let the file system
  // write them out together. Where the source answers one request at a time, one copy reads
  // while the other waits for its flush.
  static constexpr size_t kCopies = 16;
  static constexpr size_t kCopiesOneByOne = 2;
  // Into a file system held in memory no copy waits for a disk: more copies at once only
  // contend for the folder they all write in.
  static constexpr size_t kCopiesInMemory = 4;
  static size_t Copies(bool sideBySide, bool inMemory = false) {
    const size_t copies = sideBySide ? kCopies : kCopiesOneByOne;
    return inMemory && copies > kCopiesInMemory ? kCopiesInMemory : copies;
  }
  // Fewer copies at once, tried after the first ones: where every request of every copy passes
  // one server process (Wine's, which takes one request at a time), many copies at once only
  // queue there, and a few finish sooner; a disk that flushes several files together does
  // better with many.
  static constexpr size_t kCopiesFew = 4;
  // Copies timed at each width: a few rounds of each, so that one slow flush does not decide.
  static constexpr size_t kTrialCopies = 128;
  // The fewer stay where they took at most this share of the time per copy of the many.
  static constexpr double kFewGain = 0.9;
  // `copies` copies at once (Copies, within the file budget) to begin with. Where that is more
  // than kCopiesFew, kTrialCopies begun after the first round are timed at that width, then as
  // many at kCopiesFew (CopyBegins tells which count), and the one that was clearly faster per
  // copy stays.
  static TSideBySideTrial ForCopies(size_t copies);

  // Reads side by side per entry at most this long are fast whatever reading alone would give.
  static constexpr std::chrono::microseconds kClearlyFast{100};
  // Entries read alone before the two are compared; fewer where the reads alone come first,
  // since each then costs a round trip on a share that nothing hides.
  static constexpr size_t kAloneEntries = 16;
  static constexpr size_t kAloneFirstEntries = 6;
  // Side by side stays where it took at most this share of the time per entry of alone.
  static constexpr double kGain = 0.7;
  // Reads side by side that take at least this long each on average wait for a server.
  static constexpr std::chrono::microseconds kFar{1000};
  // After reads alone, more at once only where side by side took at most this share of the
  // time per entry of alone.
  static constexpr double kFarGain = 0.35;

  // Which reads come first. Reads that warm a cache for the next (look-ups of files, whose
  // folders a share's client then holds) are timed alone first: alone after side by side,
  // they would come out too fast. Alone first, the two are always compared.
  enum class Order { SideBySideFirst, AloneFirst };

  // `workers` reads at once to begin with, `wide` where they are found to wait for a server.
  explicit TSideBySideTrial(size_t workers, size_t wide = 0, Order order = Order::SideBySideFirst)
      : workers_(workers < 1 ? 1 : workers), wide_(wide < workers_ ? workers_ : wide),
        aloneFirst_(order == Order::AloneFirst && workers_ > 1),
        phase_(aloneFirst_ ? Phase::Alone : Phase::SideBySide), sample_(workers_),
        aloneSample_(aloneFirst_ ? kAloneFirstEntries : kAloneEntries) {}

  // How many reads may run at once now.
  size_t Limit() const {
    if (phase_ == Phase::Alone || !sideBySide_)
      return fewer_;
    return far_ ? wide_ : workers_;
  }
  // The most Limit ever gives.
  size_t Widest() const { return wide_; }
  // For copies (ForCopies): how a copy begun now, within Limit, is timed. One begun at the few
  // while copies begun at the many still go is not: they hold part of what the few are timed on.
  enum class Timing { Many, Few, Untimed };
  Timing CopyBegins();
  void CopyEnded(Clock::time_point start, Clock::time_point end, Timing timing);
  // Whether reads that could run side by side are to run one at a time now.
  bool OneAtATime() const { return workers_ > 1 && Limit() == 1; }

  // A read that began at `start` ended at `end` having found `entries` entries; `alone` when no
  // other read ran meanwhile. Copies end through CopyEnded.
  void Ended(Clock::time_point start, Clock::time_point end, size_t entries, bool alone);

  bool Decided() const { return phase_ == Phase::Decided; }
  // True until found otherwise.
  bool SideBySide() const { return sideBySide_; }

private:
  enum class Phase { SideBySide, Alone, Decided };
  // A folder's listing costs a request even when it is empty.
  static double PerEntry(Clock::duration took, size_t entries) {
    return std::chrono::duration<double>(took).count() / static_cast<double>(entries + 1);
  }
  bool WaitedLong() const { return sideBySideTook_ >= kFar * static_cast<long>(reads_); }
  // Both timed: side by side stays only where it was clearly faster per entry than alone.
  void Compare();

  size_t workers_, wide_;
  bool aloneFirst_;
  bool far_ = false;
  Phase phase_;
  size_t sample_;        // reads timed side by side
  size_t aloneSample_;   // entries and reads timed alone
  size_t fewer_ = 1;     // the reads at once in place of side by side: "alone"
  size_t warmUp_ = 0;    // reads side by side not timed, the first
  size_t manyGoing_ = 0; // copies begun at the many, not yet ended
  Clock::time_point warmEnd_{};
  bool sideBySide_ = true;
  bool began_ = false;
  Clock::time_point firstStart_, lastEnd_;
  size_t reads_ = 0, entries_ = 0;
  double sideBySidePerEntry_ = 0, alonePerEntry_ = 0;
  Clock::duration sideBySideTook_{}; // the reads' own times, added
  Clock::duration aloneTook_{};
  Clock::time_point aloneStart_, aloneEnd_; // where fewer_ is more than one
  size_t aloneEntries_ = 0, aloneReads_ = 0;
};

} // namespace sys
