#include "platform/copy_time.h"

#include "platform/dates.h"

namespace sys {

namespace {

// FAT's step, the coarsest that a file system keeps times in, as file-time ticks.
constexpr uint64_t kStep = 2 * kTicksPerSecond;
// A write during the copy gets a time at most one step before it began; a second step covers
// a time rounded on its way through a second file system and a clock a little off.
constexpr uint64_t kSettled = 2 * kStep;
// More than a day ahead of our clock the time was set on purpose (an archive's dates, a clock
// far off), not by a write that the copy could have met: such a copy carries the source's own
// time, or it would be copied on every run.
constexpr uint64_t kFarAhead = kSecondsPerDay * kTicksPerSecond;

} // namespace

std::optional<uint64_t> DatedBackCopyTime(uint64_t source, uint64_t start) {
  if (source + kSettled <= start || source > start + kFarAhead)
    return std::nullopt;
  // Two whole steps back: one step would compare equal under the date rule where the time
  // looked at was rounded up by a file system that keeps two-second steps.
  const uint64_t step = source - source % kStep;
  return step >= 2 * kStep ? step - 2 * kStep : 0;
}

} // namespace sys
