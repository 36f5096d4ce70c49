// SPDX-License-Identifier: GPL-3.0-or-later
#include "smb/credentials.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvsmb {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

} // namespace

Credentials parse_credentials(std::string_view text) {
  Credentials c;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    // The value as written, but for the line's end: a password may begin or end with blanks.
    std::string_view value = line.substr(eq + 1);
    if (!value.empty() && value.back() == '\r')
      value.remove_suffix(1);
    if (key == "username" || key == "user")
      c.username = trimmed(value);
    else if (key == "password" || key == "pass")
      c.password = value;
    else if (key == "domain" || key == "dom" || key == "workgroup")
      c.domain = trimmed(value);
  }
  return c;
}

std::string read_credentials(const std::string& path, Credentials& out) {
  // Non-blocking, so that a FIFO put there cannot stall the helper; the checks go to what
  // was opened, not to the name.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return std::string("cannot open it: ") + std::strerror(errno);
  struct stat st {};
  std::string why;
  if (fstat(fd, &st) != 0)
    why = std::string("cannot stat it: ") + std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "it is not a regular file";
  else if (st.st_uid != geteuid() && st.st_uid != 0)
    why = "it belongs to another user";
  else if (st.st_mode & (S_IRWXG | S_IRWXO))
    why = "group or others have rights to it (it must be mode 0600 or 0400)";
  else if (st.st_size > 64 * 1024)
    why = "it is too big for a credentials file";
  std::string text;
  if (why.empty()) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, size_t(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        why = std::string("cannot read it: ") + std::strerror(errno);
        break;
      }
    }
    explicit_bzero(buf, sizeof buf);
  }
  close(fd);
  if (why.empty())
    out = parse_credentials(text);
  // The password's bytes are not left in a buffer that is freed without being cleared.
  std::fill(text.begin(), text.end(), '\0');
  return why;
}

} // namespace kvsmb
