// For tests: runs a piece of work as an unprivileged user, for whom permissions mean something.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace sys::testing {

constexpr uid_t kNobody = 65534;

// `body` in a child that drops to nobody when we are root, else here. Gives its exit code, or
// -1 when it crashed.
inline int RunUnprivileged(const std::function<int()>& body) {
  if (geteuid() != 0)
    return body();
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
      _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace sys::testing
