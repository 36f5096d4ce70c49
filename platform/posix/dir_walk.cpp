// Folder search over openat, fdopendir, readdir and fstatat, with the link rules of find.cpp:
// a link to a file is found as that file; links to folders, dangling links and entries that
// are neither files nor folders are passed over by the search; a lookup reports whatever
// stands under the name.
//
// The folder is held open with O_PATH, which needs no read permission, so a lookup works
// wherever a full path would resolve; it is opened for reading only when it is listed. The
// first FindNext reads the whole folder into memory and closes both descriptors, so a walk
// that recurses from inside its listing holds none per level and ends on any depth within
// the open-file limit.
#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"

namespace sys {

struct TFolderSearch::Impl {
  std::string path; // to open the folder again for a lookup after its listing
  int fd = -1;      // O_PATH
  bool opened = false;
  bool listed = false;
  // The listing: each entry's name at `name` in `names`, ended by a NUL.
  struct Listed {
    size_t name;
    int attr;
    uint64_t time;
  };
  std::vector<Listed> entries;
  std::string names;
  size_t next = 0;

  void Close() {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  void List(int attr);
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

// Entries that `attr` passes over are left out, those known from their name or type alone
// without a stat; a later FindNext can narrow the search but not widen it, as FindNext keeps
// the attributes given to FindFirst.
void TFolderSearch::Impl::List(int attr) {
  listed = true;
  if (fd < 0)
    return;
  const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Close(); // the listing descriptor serves the stats
  if (listing < 0)
    return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  const int exclude = ~attr & (faHidden | faSysFile | faDirectory);
  const auto add = [&](const char* name, int found, uint64_t time) {
    entries.push_back({names.size(), found, time});
    names.append(name).push_back('\0');
  };
  while (const dirent* d = readdir(dir)) {
    const char* name = d->d_name;
    if ((exclude & faHidden) && IsHiddenName(name))
      continue; // no stat needed to know
    // A folder is known from the entry itself; only files need their time.
    if (d->d_type == DT_DIR) {
      if (!(exclude & faDirectory))
        add(name, Attributes(name, true, nullptr), 0);
      continue;
    }
    struct stat st;
    const Kind kind = Describe(listing, name, st);
    if (kind != Kind::File && kind != Kind::Folder)
      continue;
    const int found = Attributes(name, kind == Kind::Folder, &st);
    if (!(found & exclude))
      add(name, found, FileTimeFromTimespec(st.st_mtim));
  }
  closedir(dir);
}

TFolderSearch::TFolderSearch(const UString& path) : impl_(std::make_unique<Impl>()) {
  std::string native = ToNativePath(path);
  if (native.empty() || native.find('\0') != std::string::npos)
    return;
  impl_->fd = open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  impl_->opened = impl_->fd >= 0;
  if (impl_->opened)
    impl_->path = std::move(native);
}

TFolderSearch::~TFolderSearch() {
  impl_->Close();
}

bool TFolderSearch::Opened() const {
  return impl_->opened;
}

bool TFolderSearch::FindNext(int attr, TFolderEntry& entry) {
  Impl& h = *impl_;
  if (!h.listed)
    h.List(attr);
  const int exclude = ~attr & (faHidden | faSysFile | faDirectory);
  while (h.next < h.entries.size()) {
    const Impl::Listed& e = h.entries[h.next++];
    if (e.attr & exclude)
      continue;
    entry.Name = FromNativePath(h.names.c_str() + e.name);
    entry.Attr = e.attr;
    entry.Time = e.time;
    return true;
  }
  // Done: the memory goes back at once, not when the search ends.
  std::vector<Impl::Listed>().swap(h.entries);
  std::string().swap(h.names);
  h.next = 0;
  return false;
}

bool TFolderSearch::Find(std::u16string_view name, TFolderEntry& entry) {
  Impl& h = *impl_;
  if (!h.opened || name.empty())
    return false;
  const std::string native = ToNativePath(name);
  if (native.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return false;
  if (h.fd < 0) // closed by the listing
    h.fd = open(h.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (h.fd < 0)
    return false;
  struct stat st;
  const Kind kind = Describe(h.fd, native.c_str(), st);
  if (kind == Kind::Missing)
    return false;
  const bool folder = kind == Kind::Folder || kind == Kind::LinkToFolder;
  entry.Attr = Attributes(native.c_str(), folder, &st);
  entry.Time = FileTimeFromTimespec(st.st_mtim);
  return true;
}

} // namespace sys
