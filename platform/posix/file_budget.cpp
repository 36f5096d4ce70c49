// file_budget.h on Linux.
#include "platform/file_budget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace sys {

namespace {

// The most a task holds at once: a copy's source, folder, temporary, the replaced file and a
// folder listing, with room to spare.
constexpr size_t kPerTask = 6;
// For the thread that hands out the tasks and for the window system (fonts, display, bus).
constexpr size_t kReserve = 16;

size_t OpenNow() {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds)
    return 32;
  size_t open = 0;
  while (const dirent* e = readdir(fds))
    if (e->d_name[0] != '.')
      ++open;
  closedir(fds);
  return open > 0 ? open - 1 : 0; // not the listing itself
}

} // namespace

size_t FileTasksInFlight(size_t wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::max<size_t>(wanted, 1);
  const size_t used = OpenNow() + kReserve;
  const size_t room = limit.rlim_cur > used ? (limit.rlim_cur - used) / kPerTask : 0;
  return std::clamp<size_t>(room, 1, std::max<size_t>(wanted, 1));
}

} // namespace sys
