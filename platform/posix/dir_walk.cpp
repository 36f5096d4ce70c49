// Folder search over openat, fdopendir, readdir and fstatat, with the link rules of find.cpp:
// a link to a file is found as that file; links to folders, dangling links and entries that
// are neither files nor folders are passed over by the search; a lookup reports whatever
// stands under the name.
//
// The folder is held open with O_PATH, which needs no read permission, so a lookup works
// wherever a full path would resolve; it is opened for reading only when it is listed.
#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"

namespace sys {

struct TFolderSearch::Impl {
  int fd = -1;
  DIR* dir = nullptr;
  bool listed = false;
};

namespace {

enum class Kind { Missing, File, Folder, LinkToFolder, Dangling, Other };

// What stands under `name` in the folder `fd`; `st` describes it, for a link its target.
Kind Describe(int fd, const char* name, struct stat& st) {
  if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Kind::Missing;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (fstatat(fd, name, &target, 0) != 0)
      return Kind::Dangling; // st stays the link's own
    st = target;
    if (S_ISDIR(st.st_mode))
      return Kind::LinkToFolder;
  }
  if (S_ISDIR(st.st_mode))
    return Kind::Folder;
  return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

// "." and ".." are the folder's own entries, not hidden ones.
bool IsHiddenName(const char* name) {
  return name[0] == '.' && name[1] != '\0' && !(name[1] == '.' && name[2] == '\0');
}

int Attributes(const char* name, bool folder, const struct stat* st) {
  int attr = folder ? faDirectory : 0;
  if (IsHiddenName(name))
    attr |= faHidden;
  if (st != nullptr && (st->st_mode & 0222) == 0)
    attr |= faReadOnly;
  return attr;
}

} // namespace

TFolderSearch::TFolderSearch(const UString& path) : impl_(std::make_unique<Impl>()) {
  const std::string native = ToNativePath(path);
  if (!native.empty() && native.find('\0') == std::string::npos)
    impl_->fd = open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TFolderSearch::~TFolderSearch() {
  if (impl_->dir != nullptr)
    closedir(impl_->dir);
  if (impl_->fd >= 0)
    close(impl_->fd);
}

bool TFolderSearch::Opened() const {
  return impl_->fd >= 0;
}

bool TFolderSearch::FindNext(int attr, TFolderEntry& entry) {
  Impl& h = *impl_;
  if (h.dir == nullptr) {
    if (h.listed || h.fd < 0)
      return false;
    h.listed = true;
    const int fd = openat(h.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return false;
    h.dir = fdopendir(fd);
    if (h.dir == nullptr) {
      close(fd);
      return false;
    }
  }
  const int exclude = ~attr & (faHidden | faSysFile | faDirectory);
  const int fd = dirfd(h.dir);
  while (const dirent* d = readdir(h.dir)) {
    const char* name = d->d_name;
    if ((exclude & faHidden) && IsHiddenName(name))
      continue; // no stat needed to know
    // A folder is known from the entry itself; only files need their time.
    if (d->d_type == DT_DIR) {
      if (exclude & faDirectory)
        continue;
      entry.Name = FromNativePath(name);
      entry.Attr = Attributes(name, true, nullptr);
      entry.Time = 0;
      return true;
    }
    struct stat st;
    const Kind kind = Describe(fd, name, st);
    if (kind != Kind::File && kind != Kind::Folder)
      continue;
    const int found = Attributes(name, kind == Kind::Folder, &st);
    if (found & exclude)
      continue;
    entry.Name = FromNativePath(name);
    entry.Attr = found;
    entry.Time = FileTimeFromTimespec(st.st_mtim);
    return true;
  }
  return false;
}

bool TFolderSearch::Find(std::u16string_view name, TFolderEntry& entry) {
  if (impl_->fd < 0 || name.empty())
    return false;
  const std::string native = ToNativePath(name);
  if (native.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return false;
  struct stat st;
  const Kind kind = Describe(impl_->fd, native.c_str(), st);
  if (kind == Kind::Missing)
    return false;
  const bool folder = kind == Kind::Folder || kind == Kind::LinkToFolder;
  entry.Attr = Attributes(native.c_str(), folder, &st);
  entry.Time = FileTimeFromTimespec(st.st_mtim);
  return true;
}

} // namespace sys
