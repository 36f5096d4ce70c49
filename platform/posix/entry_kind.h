// What stands under a name in a folder, by the rules both file searches (find.cpp and
// dir_walk.cpp) keep. Links: a link to a file counts as that file, a link to a folder is told
// apart from a folder, and a dangling link or a pipe, socket or device is neither file nor
// folder. Attributes: a name that begins with "." is hidden, a mode without any write bit is
// read-only, there is no system attribute.
#pragma once

#include <sys/stat.h>

#include <string_view>

namespace sys {

enum class EntryKind { Missing, File, Folder, LinkToFolder, Dangling, Other };

// What stands under `name` in the folder `dir` (or AT_FDCWD); `st` describes it, for a link
// its target.
EntryKind DescribeEntry(int dir, const char* name, struct stat& st);

// A name that begins with "."; "." and ".." are the folder's own entries, not hidden ones.
template <class Char> bool IsHiddenName(std::basic_string_view<Char> name) {
  if (name.empty() || name[0] != Char('.'))
    return false;
  const bool ownEntry = name.size() == 1 || (name.size() == 2 && name[1] == Char('.'));
  return !ownEntry;
}
inline bool IsHiddenName(std::string_view name) {
  return IsHiddenName<char>(name);
}
inline bool IsHiddenName(std::u16string_view name) {
  return IsHiddenName<char16_t>(name);
}

// faDirectory, faHidden and faReadOnly of an entry; `st` may be null for a folder known from
// its type alone.
int EntryAttributes(bool folder, bool hidden, const struct stat* st);

} // namespace sys
