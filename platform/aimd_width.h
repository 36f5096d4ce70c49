// How many requests to keep in flight at one server, adapted to how it answers: one more after
// a round of answers that came as fast as the fastest seen, half as many when answers take much
// longer than that, never fewer than one nor more than the most allowed (additive increase,
// multiplicative decrease, as TCP paces itself). Where the caller has been told of requests to
// come, and until answers first slow down, each such answer adds one (TCP's slow start, which
// grows only a window that is used): a run that only guesses at its work stays on the slow rule. A
// server that many clients load answers more slowly, and each client then asks less of it at once.
// It stands beside the trial of side_by_side.h, which decides for local file systems and mounts
// whether side by side pays off at all; this one bounds the connections of the program's own SMB
// client. Portable, reads no clock (the caller times the answers), not thread-safe (the caller
// holds its lock), never fails.
//
// OneMorePays decides the other side, whether the work at hand is worth another connection at
// all; TAimdWidth only bounds how many the server is asked to bear.
#pragma once

#include <chrono>
#include <cstddef>

namespace sys {

class TAimdWidth {
public:
  using Clock = std::chrono::steady_clock;

  // An answer within twice the fastest seen, plus this much, counts as fast; one beyond four
  // times, plus kSlowMargin, as much slower. The margins keep a server nearby (well under a
  // millisecond) from reading as slow on the jitter of the processes in between.
  static constexpr double kFastFactor = 2;
  static constexpr std::chrono::microseconds kFastMargin{1000};
  static constexpr double kSlowFactor = 4;
  static constexpr std::chrono::microseconds kSlowMargin{4000};

  explicit TAimdWidth(size_t most, size_t start = 1);

  size_t Width() const { return width_; }
  // An answer that took `took` from its request to its first frame; `workAhead` where the
  // caller has been told of requests to come that have not begun.
  void Answered(Clock::duration took, bool workAhead = false);

private:
  size_t most_;
  size_t width_;
  bool seen_ = false;
  Clock::duration fastest_{};
  size_t round_ = 0; // answers in this round
  bool allFast_ = true;
  size_t ignore_ = 0;     // answers to requests made before the last halving
  bool slowStart_ = true; // no halving yet
};

// Whether starting one more helper pays: where the work ahead, as the `waiting` requests show it
// (each holding a helper for `holding`) or, on a long run, as long as the `helpers` there are
// have been kept at work so far (`busyFor`: the past is the best guess at what is to come),
// leaves each of them and the new one more than a start's worth of work once it has started
// (`startCost`). Each connection costs the server a process and its log-on, and a fleet of
// clients that all widen at once loads it most: so a short run (a few folders, an unchanged
// tree) stays on few connections, and a long one (a first copy of many files) widens as
// it goes on. False while the times are unknown (zero).
bool OneMorePays(size_t waiting, size_t helpers, TAimdWidth::Clock::duration holding,
                 TAimdWidth::Clock::duration busyFor, TAimdWidth::Clock::duration startCost);

} // namespace sys
