// A file's last-write time from stat as a Windows file time, 100-ns ticks since 1601-01-01 UTC,
// and back.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "platform/dates.h"

namespace sys {

// Times before 1601 give 0 and times beyond the file time's range its largest value, so the
// order of two times is kept wherever a file time can hold them.
inline uint64_t FileTimeFromTimespec(const timespec& t) {
  constexpr int64_t kEpochDifference = kSecondsFrom1601To1970;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t seconds = static_cast<int64_t>(t.tv_sec);
  // tv_nsec lies in 0..999999999 also before 1970, so the whole seconds are floored.
  if (seconds < -kEpochDifference)
    return 0;
  if (seconds > kMax / kTicksPerSecond - kEpochDifference - 1)
    return static_cast<uint64_t>(kMax);
  return static_cast<uint64_t>((seconds + kEpochDifference) * kTicksPerSecond + t.tv_nsec / 100);
}

// The other way, for a file time that FileTimeFromTimespec can give.
inline timespec TimespecFromFileTime(uint64_t fileTime) {
  timespec t;
  t.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) -
                                 kSecondsFrom1601To1970);
  t.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond * 100);
  return t;
}

} // namespace sys
