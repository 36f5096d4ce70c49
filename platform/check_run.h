// A check run: the update run's own decisions, with every write, wait, window and start left
// out and told instead, one line each, on a stream. Portable (check_run.cpp); nothing here
// throws.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/text.h"

namespace sys {

// The lines of a check run and the exit code they add up to: 0 when nothing would be done,
// 1 when something would be copied, 2 when something would fail or the action file has
// mistakes.
class TCheckOutput {
public:
  enum Outcome { kNothing = 0, kWouldCopy = 1, kWouldFail = 2 };
  explicit TCheckOutput(std::FILE* out) : out_(out) {}
  // One line, from any thread.
  void Line(std::u16string_view text, Outcome outcome = kNothing);
  int ExitCode() const { return worst_; }

private:
  std::FILE* out_;
  std::mutex mutex_;
  int worst_ = kNothing;
};

class WindowSystem;
class Clock;
class Shell;

// What stands for the window, the clock and the shell in a check run: nothing is shown, a box
// becomes a failed line, the help screen (no action file to read) a failed line, a sleep
// returns at once, and the launch is told instead of started.
std::unique_ptr<WindowSystem> MakeCheckWindowSystem(TCheckOutput& out);
std::unique_ptr<Clock> MakeCheckClock();
std::unique_ptr<Shell> MakeCheckShell(TCheckOutput& out);

} // namespace sys
