// Where the program writes, it follows a link only when the link is the running user's own or
// root's, as the kernel does for links in sticky folders: a folder that others may write in can
// hold a link of theirs that leads anywhere, and the path is resolved here, not by the kernel,
// so its guard for such links never applies.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/posix/descriptor.h"

namespace sys {

// Whether a link (as lstat describes it) may be followed for a write.
bool TrustedLink(const struct stat& link);

// The text of the link `name` in the folder `dir`; `st` is its lstat.
bool ReadLinkAt(int dir, const char* name, const struct stat& st, std::string& text);

// Opens the folder `path` with O_PATH, following only trusted links on the way; with `create`,
// missing folders are made (mkdir -p). -1 with errno set when it cannot: ELOOP for a link of
// anyone else, or too many.
int OpenFolderForWriting(const std::string& path, bool create);

// The folder and the name of the file that a write to a path reaches.
struct Place {
  Fd dir; // O_PATH: enough for the *at calls, also in a folder we may not list
  std::string name;
};

// Follows links at the last element, as opening the path for writing would, so that a link is
// replaced at its target and a file made beside it lies beside the target; but only trusted
// links, on the way and at the end. A link of anyone else at the end is not followed: `place`
// names the link itself and `exists` is false, as for a missing file (a dangling link
// included) whose folder exists; opening it O_NOFOLLOW fails, replacing it by rename does not
// reach its target. False with errno set when the folder cannot be reached.
bool ResolveForWriting(std::string path, Place& place, struct stat& st, bool& exists);

} // namespace sys
