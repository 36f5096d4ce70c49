#include "platform/posix/trusted_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <string_view>
#include <vector>

namespace sys {

bool TrustedLink(const struct stat& link) {
  return link.st_uid == 0 || link.st_uid == geteuid();
}

namespace {

bool Fail(int error) {
  errno = error;
  return false;
}

bool SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  return !name.empty() && name != "." && name != "..";
}

// The names of a path, last first, so that the next one is at the back.
void PushNames(std::string_view path, std::vector<std::string>& names) {
  std::vector<std::string> forward;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string_view::npos)
      slash = path.size();
    if (slash > from)
      forward.emplace_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  names.insert(names.end(), forward.rbegin(), forward.rend());
}

// The folders that writes went to last, each as the rule above resolved it, held open. A write
// into one of them looks its path up once more, through the kernel, and takes the held folder
// only where that lookup finds the very folder held (device and inode, which cannot be reused
// while it is held open): a folder swapped since for a link, or for another folder, is resolved
// by the rule again. So a copy into a folder of many files walks its path once, not per file.
class TResolvedFolders {
public:
  // A descriptor of the folder `path` resolved earlier, or -1.
  int Open(const std::string& path) {
    struct stat now;
    if (stat(path.c_str(), &now) != 0)
      return -1;
    const std::lock_guard lock(mutex_);
    for (const Folder& f : held_)
      if (f.fd && f.path == path && f.dev == now.st_dev && f.ino == now.st_ino &&
          f.user == geteuid())
        return fcntl(f.fd.get(), F_DUPFD_CLOEXEC, 0);
    return -1;
  }
  // `fd` resolved for `path` by the rule; kept in place of the one kept longest ago.
  void Keep(const std::string& path, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
      return;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
      return;
    const std::lock_guard lock(mutex_);
    Folder* place = nullptr;
    for (Folder& f : held_)
      if (f.path == path)
        place = &f; // copies that began together resolved the same folder
    Folder& f = place ? *place : held_[next_++ % kHeld];
    f.fd.Reset(copy);
    f.path = path;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.user = geteuid(); // whose links the rule trusted
  }

private:
  // A few: copies go in the order of a walk, folder by folder.
  static constexpr size_t kHeld = 4;
  struct Folder {
    std::string path;
    Fd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    uid_t user = 0;
  };
  std::mutex mutex_;
  Folder held_[kHeld];
  size_t next_ = 0;
};

TResolvedFolders& Resolved() {
  static TResolvedFolders* folders = new TResolvedFolders; // outlives threads still copying
  return *folders;
}

int OpenResolvedFolder(const std::string& path) {
  const int held = Resolved().Open(path);
  if (held >= 0)
    return held;
  const int fd = OpenFolderForWriting(path, false);
  if (fd >= 0)
    Resolved().Keep(path, fd);
  return fd;
}

} // namespace

bool ReadLinkAt(int dir, const char* name, const struct stat& st, std::string& text) {
  std::vector<char> buffer(st.st_size > 0 ? st.st_size + 1 : PATH_MAX);
  const ssize_t n = readlinkat(dir, name, buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
    return false;
  text.assign(buffer.data(), n);
  return true;
}

int OpenFolderForWriting(const std::string& path, bool create) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> names;
  PushNames(path, names);
  int links = 0;
  int made = 0;
  while (fd >= 0 && !names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (name == ".")
      continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      // A folder made (by us, or meanwhile by someone else) is looked at again. The bound is
      // more folders than a path can name, so only a folder that keeps vanishing reaches it.
      if (error == ENOENT && create && ++made < PATH_MAX &&
          (mkdirat(fd, name.c_str(), 0777) == 0 || errno == EEXIST)) {
        names.push_back(name);
        continue;
      }
      close(fd);
      errno = error;
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string text;
      if (!TrustedLink(st) || ++links > 40 || !ReadLinkAt(fd, name.c_str(), st, text)) {
        close(fd);
        errno = ELOOP;
        return -1;
      }
      PushNames(text, names);
      if (text[0] == '/') {
        close(fd);
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(fd);
      errno = ENOTDIR;
      return -1;
    }
    // O_NOFOLLOW: a link put in the folder's place since the look is not followed.
    const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(fd);
    fd = next;
    errno = error;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
      close(fd);
      errno = ENOTDIR;
      return -1;
    }
  }
  return fd;
}

bool ResolveForWriting(std::string path, Place& place, struct stat& st, bool& exists) {
  for (int hop = 0; hop < 40; ++hop) {
    std::string dir, name;
    if (!SplitPath(path, dir, name))
      return Fail(EINVAL);
    place.dir.Reset(OpenResolvedFolder(dir));
    if (!place.dir)
      return false;
    place.name = name;
    if (fstatat(place.dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return true;
    }
    if (!TrustedLink(st)) {
      exists = false;
      return true;
    }
    std::string link;
    if (!ReadLinkAt(place.dir.get(), name.c_str(), st, link))
      return false;
    path = link[0] == '/' ? link : dir + "/" + link;
  }
  return Fail(ELOOP);
}

} // namespace sys
