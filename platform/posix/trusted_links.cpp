#include "platform/posix/trusted_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
    place.dir.Reset(OpenFolderForWriting(dir, false));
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
