#include "platform/posix/process_start.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace sys {

namespace {

// /proc shows the umask without changing it, so it can be read while other threads make files.
mode_t ReadUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found)
      return static_cast<mode_t>(mask & 0777);
  }
  // No /proc: the strictest mask stands for the moment it takes to read the real one.
  const mode_t mask = umask(0077);
  umask(mask);
  return mask;
}

struct rlimit startLimit = {RLIM_INFINITY, RLIM_INFINITY};
bool limitTaken = false;

} // namespace

mode_t FileCreationMask() {
  static const mode_t mask = ReadUmask();
  return mask;
}

void TakeProcessStart() {
  FileCreationMask();
  if (getrlimit(RLIMIT_NOFILE, &startLimit) != 0)
    return;
  limitTaken = true;
  if (startLimit.rlim_cur < startLimit.rlim_max) {
    struct rlimit raised = startLimit;
    raised.rlim_cur = raised.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      // Kept as it was; the work is sized to it.
    }
  }
}

struct rlimit StartOpenFileLimit() {
  struct rlimit limit = startLimit;
  if (!limitTaken)
    getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

} // namespace sys
