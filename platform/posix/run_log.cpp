// run_log.h on Linux.
#include "platform/run_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/posix/native_path.h"

namespace sys {

std::unique_ptr<LogFile> LogFile::Open(const UString& path, uint64_t limit) {
  const std::string name = ToNativePath(path);
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit)
    rename(name.c_str(), (name + ".old").c_str()); // another workstation may have done it
  // O_NONBLOCK: a pipe without a reader must not hold the run up; only a file is a log.
  const int fd =
      open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0)
    return nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<LogFile>(fd);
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
