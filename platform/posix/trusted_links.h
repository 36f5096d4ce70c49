// Where the program writes, it follows a link only when the link is the running user's own or
// root's, as the kernel does for links in sticky folders: a folder that others may write in can
// hold a link of theirs that leads anywhere, and the path is resolved here, not by the kernel,
// so its guard for such links never applies.
#pragma once

#include <sys/stat.h>

#include <string>

namespace sys {

// Whether a link (as lstat describes it) may be followed for a write.
bool TrustedLink(const struct stat& link);

// The text of the link `name` in the folder `dir`; `st` is its lstat.
bool ReadLinkAt(int dir, const char* name, const struct stat& st, std::string& text);

// Opens the folder `path` with O_PATH, following only trusted links on the way; with `create`,
// missing folders are made (mkdir -p). -1 with errno set when it cannot: ELOOP for a link of
// anyone else, or too many.
int OpenFolderForWriting(const std::string& path, bool create);

} // namespace sys
