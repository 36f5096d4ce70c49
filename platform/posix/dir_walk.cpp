// dir_walk.h on Linux.
//
// Folder search over openat, fdopendir, readdir and fstatat, with the link rules that find.cpp
// keeps too (entry_kind.h): a link to a file is found as that file; links to folders, dangling
// links and entries that are neither files nor folders are passed over by the search; a lookup
// reports whatever stands under the name.
//
// The folder is held open with O_PATH, which needs no read permission, so a lookup works
// wherever a full path would resolve; it is opened for reading only when it is listed. The
// first FindNext reads the whole folder into memory and closes both descriptors, so a walk
// that recurses from inside its listing holds none per level and ends on any depth within
// the open-file limit. With a read-ahead (read_ahead.h), worker threads read the folders of the
// walk before it comes to them, and the search takes the listing they made.
#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dir_walk_seam.h"
#include "platform/folder_listing.h"
#include "platform/posix/entry_kind.h"
#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"
#include "platform/posix/smb_files.h"
#include "platform/posix/smb_route.h"
#include "platform/read_ahead.h"
#include "platform/task_group.h"

namespace sys {

std::atomic<size_t> dir_walk_seam::foldersRead{0};

namespace {

// A folder read whole: each entry's name at `name` in `names`, ended by a NUL.
struct Listing {
  struct Entry {
    size_t name;
    int attr;
    uint64_t time;
  };
  std::vector<Entry> entries;
  std::string names;
};

bool ReadFolder(int fd, int attr, Listing& out);

bool ReadSmbFolder(const std::string& key, int attr, Listing& out) {
  dir_walk_seam::foldersRead.fetch_add(1, std::memory_order_relaxed);
  return smb::ListForWalk(key, ~attr & (faHidden | faSysFile | faDirectory),
                          [&out](const std::string& name, int found, uint64_t time) {
                            out.entries.push_back({out.names.size(), found, time});
                            out.names.append(name).push_back('\0');
                          });
}

} // namespace

struct TFolderSearch::Impl {
  std::string path; // to open the folder again for a lookup after its listing
  int fd = -1;      // O_PATH
  bool opened = false;
  bool listed = false;
  bool smb = false; // `path` is a folder on a share read over SMB (smb_files.h)
  TFolderReadAhead* readAhead = nullptr;
  Listing listing;
  size_t next = 0;

  void Close() {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  void List(int attr);
};

namespace {

// "." and "..": the folder's own entries, neither hidden nor subfolders.
bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int Attributes(const char* name, bool folder, const struct stat* st) {
  return EntryAttributes(folder, IsHiddenName(name), st);
}

// An entry of a listing whose kind and time are still to be looked up, and one found to be
// passed over.
constexpr int kToStat = -1;
constexpr int kPassedOver = -2;

// Folders with more files than this have their entries looked up a piece at a time on several
// threads, paced as the file system answers (task_group.h): one stat after another would be most
// of the time a large flat folder takes. Below it one thread does them, as for most folders.
constexpr size_t kStatPiece = 2048;

// Entries that `attr` passes over are left out, those known from their name or type alone
// without a stat; a later FindNext can narrow the search but not widen it, as FindNext keeps
// the attributes given to FindFirst. False when the folder cannot be read.
bool ReadFolder(int fd, int attr, Listing& out) {
  const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return false;
  dir_walk_seam::foldersRead.fetch_add(1, std::memory_order_relaxed);
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return false;
  }
  const int exclude = ~attr & (faHidden | faSysFile | faDirectory);
  const auto add = [&](const char* name, int found, uint64_t time) {
    out.entries.push_back({out.names.size(), found, time});
    out.names.append(name).push_back('\0');
  };
  size_t toStat = 0;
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
    add(name, kToStat, 0);
    ++toStat;
  }
  const auto look = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      Listing::Entry& e = out.entries[i];
      if (e.attr != kToStat)
        continue;
      const char* name = out.names.c_str() + e.name;
      struct stat st;
      const EntryKind kind = DescribeEntry(listing, name, st);
      e.attr = kPassedOver;
      if (kind != EntryKind::File && kind != EntryKind::Folder)
        continue;
      const int found = Attributes(name, kind == EntryKind::Folder, &st);
      if (!(found & exclude)) {
        e.attr = found;
        e.time = FileTimeFromTimespec(st.st_mtim);
      }
    }
  };
  if (toStat > kStatPiece)
    PacedFor(out.entries.size(), kStatPiece, look);
  else if (toStat > 0)
    look(0, out.entries.size());
  closedir(dir);
  if (toStat > 0)
    std::erase_if(out.entries, [](const Listing::Entry& e) { return e.attr == kPassedOver; });
  return true;
}

// How the read-ahead reads a folder of the walk: by its path, as the walk opened it.
struct PathReader {
  using Path = std::string;
  using Listing = sys::Listing;
  // A folder that cannot be read here (out of descriptors, say) is left to the walk.
  static bool Read(const std::string& path, int attr, Listing& out) {
    if (smb::IsWalkKey(path))
      return ReadSmbFolder(path, attr, out);
    const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return false;
    const bool read = ReadFolder(fd, attr, out);
    close(fd);
    return read;
  }
  static size_t Entries(const Listing& listing) { return listing.entries.size(); }
  static void Subfolders(const std::string& path, const Listing& listing,
                         std::vector<std::string>& out) {
    const std::string parent = path.empty() || path.back() == '/' ? path : path + '/';
    for (const Listing::Entry& e : listing.entries) {
      const char* name = listing.names.c_str() + e.name;
      if ((e.attr & faDirectory) && !IsDotEntry(name))
        out.push_back(parent + name + '/');
    }
  }
};

} // namespace

struct TFolderReadAhead::Impl : TReadAheadQueue<PathReader> {};

TFolderReadAhead::TFolderReadAhead() : impl_(std::make_unique<Impl>()) {}

TFolderReadAhead::~TFolderReadAhead() = default;

bool TFolderReadAhead::SideBySide() const {
  return impl_->SideBySide();
}

void TFolderSearch::Impl::List(int attr) {
  listed = true;
  TFolderReadAhead::Impl* ahead = readAhead ? readAhead->impl_.get() : nullptr;
  if (ahead && ahead->Take(path, attr, listing)) {
    if (!opened)
      listing = {};
  } else if ((smb ? ReadSmbFolder(path, attr, listing)
                  : fd >= 0 && ReadFolder(fd, attr, listing)) &&
             ahead) {
    ahead->Read(path, attr, listing);
  }
  Close(); // the folder is opened again for a lookup
}

TFolderSearch::TFolderSearch(const UString& path, TFolderReadAhead* readAhead)
    : impl_(std::make_unique<Impl>()) {
  if (const std::optional<SmbPath> smb = smb::Route(path)) {
    impl_->smb = impl_->opened = true; // whether it can be read shows in its listing
    impl_->path = smb::WalkKey(*smb);
    impl_->readAhead = readAhead;
    return;
  }
  std::string native = ToNativePath(path);
  if (native.empty() || native.find('\0') != std::string::npos)
    return;
  impl_->fd = open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  impl_->opened = impl_->fd >= 0;
  impl_->path = std::move(native);
  impl_->readAhead = readAhead;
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
  return NextListedEntry(h.listing, h.next, attr, entry, [&h](const Listing::Entry& e) {
    return FromNativePath(h.listing.names.c_str() + e.name);
  });
}

bool TFolderSearch::Find(std::u16string_view name, TFolderEntry& entry) {
  Impl& h = *impl_;
  if (!h.opened || name.empty())
    return false;
  const std::string native = ToNativePath(name);
  if (native.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return false;
  if (h.smb)
    return smb::FindForWalk(h.path, native, entry.Attr, entry.Time);
  if (h.fd < 0) // closed by the listing
    h.fd = open(h.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (h.fd < 0)
    return false;
  struct stat st;
  const EntryKind kind = DescribeEntry(h.fd, native.c_str(), st);
  if (kind == EntryKind::Missing)
    return false;
  const bool folder = kind == EntryKind::Folder || kind == EntryKind::LinkToFolder;
  entry.Attr = Attributes(native.c_str(), folder, &st);
  entry.Time = FileTimeFromTimespec(st.st_mtim);
  return true;
}

} // namespace sys
