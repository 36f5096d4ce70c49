/*
 * Tells what kind of entry a name is from one look-up that stays on a link and, for links, a
 * second that follows it; modes also yield the attribute bits.
 */
#include "platform/posix/entry_kind.h"

#include <fcntl.h>

#include "platform/find.h"

namespace sys {

EntryKind DescribeEntry(int dir, const char* name, struct stat& st) {
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return EntryKind::Missing;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    // Any failure lands here, a loop of links as well as a missing target.
    if (fstatat(dir, name, &target, 0) != 0)
      return EntryKind::Dangling; // st stays the link's own
    st = target;
    if (S_ISDIR(st.st_mode))
      return EntryKind::LinkToFolder;
  }
  if (S_ISDIR(st.st_mode))
    return EntryKind::Folder;
  return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

int EntryAttributes(bool folder, bool hidden, const struct stat* st) {
  int attr = folder ? faDirectory : 0;
  if (hidden)
    attr |= faHidden;
  // One write bit of owner, group or others is enough: 0444 is read-only, 0644 is not.
  if (st != nullptr && (st->st_mode & 0222) == 0)
    attr |= faReadOnly;
  return attr;
}

} // namespace sys
