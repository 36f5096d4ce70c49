// find.h on Linux: file search over readdir with our own wildcard matcher.
//
// Links: a link to a file is found as that file (its time, size and mode), since a copy through
// it reaches the file. A search with wildcards passes over links to folders, so a walk over
// the results never follows one and ends on any tree, and it passes over dangling links and
// entries that are neither files nor folders (pipes, sockets, devices), which hold nothing to
// copy and could block a reader. The lookup of one path reports whatever stands there.
#include "platform/find.h"
#include "platform/wildcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posix/entry_kind.h"
#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"
#include "platform/posix/smb_files.h"
#include "platform/posix/smb_route.h"

namespace sys {

struct TSearchRec::Handle {
  DIR* dir = nullptr;
  UString mask;
  std::vector<TSearchRec> listed; // found in an SMB folder's listing, without a DIR
  size_t next = 0;
  Handle(DIR* d, UString m) : dir(d), mask(std::move(m)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (dir)
      closedir(dir);
  }
};

namespace {

constexpr int kSpecial = faHidden | faSysFile | faDirectory;

// False when the entry's attributes exclude it from the search.
bool Fill(TSearchRec& rec, UString name, const struct stat& st, bool folder) {
  const int attr = EntryAttributes(folder, IsHiddenName(name), &st);
  if (attr & rec.ExcludeAttr)
    return false;
  rec.Name = std::move(name);
  rec.Attr = attr;
  rec.Time = FileTimeFromTimespec(st.st_mtim);
  rec.Size = folder ? 0 : static_cast<int64_t>(st.st_size);
  return true;
}

int LookUp(const UString& path, UString name, TSearchRec& rec) {
  const std::string native = ToNativePath(path);
  if (native.find('\0') != std::string::npos)
    return ENOENT;
  struct stat st;
  const EntryKind entry = DescribeEntry(AT_FDCWD, native.c_str(), st);
  if (entry == EntryKind::Missing)
    return errno;
  const bool folder = entry == EntryKind::Folder || entry == EntryKind::LinkToFolder;
  return Fill(rec, std::move(name), st, folder) ? 0 : ENOENT;
}

int NextListed(TSearchRec& rec) {
  TSearchRec::Handle& h = *rec.handle;
  if (h.next >= h.listed.size())
    return ENOENT;
  const TSearchRec& found = h.listed[h.next++];
  rec.Name = found.Name;
  rec.Attr = found.Attr;
  rec.Time = found.Time;
  rec.Size = found.Size;
  return 0;
}

// FindFirst on a share: one listing of the folder, or one look-up of a name without wildcards.
int FindOnShare(SmbPath path, TSearchRec& rec) {
  const size_t cut = path.rest.rfind(u'/');
  UString mask = cut == UString::npos ? path.rest : path.rest.substr(cut + 1);
  if (mask.empty())
    return ENOENT;
  if (mask.find_first_of(u"*?") == UString::npos)
    return smb::LookUp(path, std::move(mask), rec.ExcludeAttr, rec);
  path.rest.erase(cut == UString::npos ? 0 : cut);
  rec.handle = std::make_shared<TSearchRec::Handle>(nullptr, UString());
  int result = smb::Find(path, mask, rec.ExcludeAttr, rec.handle->listed);
  if (result == 0)
    result = NextListed(rec);
  if (result != 0)
    rec.handle.reset();
  return result;
}

int Next(TSearchRec& rec) {
  TSearchRec::Handle& h = *rec.handle;
  if (!h.dir)
    return NextListed(rec);
  const int fd = dirfd(h.dir);
  for (;;) {
    errno = 0;
    const dirent* d = readdir(h.dir);
    if (d == nullptr)
      return errno != 0 ? errno : ENOENT;
    UString name = FromNativePath(d->d_name);
    if ((rec.ExcludeAttr & faHidden) && IsHiddenName(name))
      continue; // no stat needed to know
    if (!MatchesMask(name, h.mask))
      continue;
    struct stat st;
    const EntryKind entry = DescribeEntry(fd, d->d_name, st);
    if (entry != EntryKind::File && entry != EntryKind::Folder)
      continue;
    if (Fill(rec, std::move(name), st, entry == EntryKind::Folder))
      return 0;
  }
}

} // namespace

int FindFirst(const UString& pattern, int attr, TSearchRec& rec) {
  rec.handle.reset();
  rec.ExcludeAttr = ~attr & kSpecial;
  if (std::optional<SmbPath> smb = smb::Route(pattern))
    return FindOnShare(std::move(*smb), rec);
  const size_t slash = pattern.rfind(PathDelim);
  UString mask = slash == UString::npos ? pattern : pattern.substr(slash + 1);
  if (mask.empty())
    return ENOENT;
  if (mask.find_first_of(u"*?") == UString::npos)
    return LookUp(pattern, std::move(mask), rec);

  const std::string folder =
      slash == UString::npos ? "." : ToNativePath(pattern.substr(0, slash + 1));
  if (folder.find('\0') != std::string::npos)
    return ENOENT;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return errno;
  rec.handle = std::make_shared<TSearchRec::Handle>(dir, std::move(mask));
  const int result = Next(rec);
  if (result != 0)
    rec.handle.reset();
  return result;
}

int FindNext(TSearchRec& rec) {
  return rec.handle ? Next(rec) : ENOENT;
}

void FindClose(TSearchRec& rec) {
  rec.handle.reset();
}

} // namespace sys
