// What stands under a name in a folder, by the link rules both file searches keep: a link to a
// file counts as that file, a link to a folder is told apart from a folder, and a dangling link
// or a pipe, socket or device is neither file nor folder.
#pragma once

#include <sys/stat.h>

namespace sys {

enum class EntryKind { Missing, File, Folder, LinkToFolder, Dangling, Other };

// What stands under `name` in the folder `dir` (or AT_FDCWD); `st` describes it, for a link
// its target.
EntryKind DescribeEntry(int dir, const char* name, struct stat& st);

} // namespace sys
