// run_log.h on Linux.
#include "platform/run_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

#include "platform/posix/native_path.h"
#include "platform/posix/trusted_links.h"

namespace sys {

namespace {

// O_NONBLOCK: a pipe without a reader must not hold the run up; only a file is a log.
// O_NOFOLLOW: the name was resolved through trusted links only; a link there now is not.
constexpr int kFlags =
    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// Whether the name still leads to the file measured.
bool StillThere(const Place& place, const struct stat& measured) {
  struct stat now;
  return fstatat(place.dir.get(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == measured.st_dev && now.st_ino == measured.st_ino;
}

// Moves the log measured past the limit aside, unless another run does; true when the name may
// lead to another file now. Runs that find the same file take a lock on it in turn, and each
// renames only after it has seen, holding the lock, that the name still leads to that file:
// so a run never renames the fresh log of another over the old one. The lock is an open file
// description's (threads exclude each other too), on one byte far past any log's end: NFS and
// SMB pass such locks to the server, and where a server's locks are mandatory (Windows) it is
// in no append's way. Where a share takes no locks, the check alone is left.
bool Rotate(int fd, const Place& place, const struct stat& measured) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(1) << 62;
  lock.l_len = 1;
  for (int tries = 0; fcntl(fd, F_OFD_SETLK, &lock) != 0; ++tries) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR)
      break;
    // Another run holds it to rename this file: a second at most, then write on here.
    if (!StillThere(place, measured))
      return true;
    if (tries == 200)
      return false;
    usleep(5000);
  }
  if (!StillThere(place, measured))
    return true;
  const std::string old = OldLogName(place.name, NAME_MAX);
  return renameat(place.dir.get(), place.name.c_str(), place.dir.get(), old.c_str()) == 0;
}

} // namespace

std::unique_ptr<LogFile> LogFile::Open(const UString& path, uint64_t limit) {
  Place place;
  struct stat st;
  bool exists = false;
  if (!ResolveForWriting(ToNativePath(path), place, st, exists))
    return nullptr;
  // Each round after the first follows a rotation, ours or another run's.
  for (int round = 0;; ++round) {
    const int fd = openat(place.dir.get(), place.name.c_str(), kFlags, 0666);
    if (fd < 0)
      return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return nullptr;
    }
    if (uint64_t(st.st_size) <= limit || round == 8 || !Rotate(fd, place, st))
      return std::make_unique<LogFile>(fd);
    close(fd);
  }
}

LogFile::~LogFile() {
  close(static_cast<int>(handle_));
}

// O_APPEND: each write lands whole at the end, also between processes on other hosts as far
// as the file system keeps to it.
void LogFile::Append(std::string_view bytes) {
  const int saved = errno;
  while (write(static_cast<int>(handle_), bytes.data(), bytes.size()) < 0 && errno == EINTR) {
  }
  errno = saved;
}

std::string LocalTimeText() {
  const time_t now = time(nullptr);
  struct tm local;
  char text[32];
  if (!localtime_r(&now, &local) || !strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
    return "0000-00-00 00:00:00";
  return text;
}

UString UserName() {
  std::vector<char> buffer(4096);
  struct passwd entry, *found = nullptr;
  const uid_t uid = geteuid();
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found && found->pw_name)
    return FromNativePath(found->pw_name);
  return IntToStr(uid);
}

} // namespace sys
