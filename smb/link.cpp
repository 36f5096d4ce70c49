// SPDX-License-Identifier: GPL-3.0-or-later
#include "smb/link.h"

#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace kvsmb {

namespace {

constexpr uint8_t kEstablished = 1; // the kernel's TCP_ESTABLISHED

// The socket's least round trip in microseconds, 0 for one that is no connected TCP socket or
// has no measure yet (the kernel starts it at ~0).
uint32_t least_round_trip(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
    return 0;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt ||
      info.tcpi_state != kEstablished || info.tcpi_min_rtt == ~uint32_t(0))
    return 0;
  return info.tcpi_min_rtt;
}

} // namespace

uint32_t link_round_trip_us() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr)
    return 0;
  uint32_t least = 0;
  while (const dirent* e = readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == dirfd(fds))
      continue;
    const uint32_t rtt = least_round_trip(int(fd));
    if (rtt != 0)
      least = least == 0 ? rtt : std::min(least, rtt);
  }
  closedir(fds);
  return least;
}

} // namespace kvsmb
