/*
 * Sets a file's last-write time, splitting 100-ns ticks since 1601 into the Unix seconds and
 * nanoseconds utimensat takes.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/posix/native_path.h"

namespace sys {

bool SetFileWriteTime(const UString& path, uint64_t fileTime) {
  constexpr int64_t kTicksPerSecond = 10'000'000;
  constexpr int64_t kEpochDifference = 11644473600; // 1601-01-01 .. 1970-01-01
  const int64_t ticks = static_cast<int64_t>(fileTime);
  // Half a second before 1970 gives -1 here and a rest of 5000000, so the nanoseconds stay
  // positive.
  int64_t seconds = ticks / kTicksPerSecond - kEpochDifference;
  int64_t rest = ticks % kTicksPerSecond;
  timespec times[2];
  times[0].tv_sec = 0;
  // Keeps the access time; tv_sec is then ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(rest * 100);
  return utimensat(AT_FDCWD, ToNativePath(path).c_str(), times, 0) == 0;
}

} // namespace sys
