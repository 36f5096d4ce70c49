// Paths that name a file on an SMB share: "smb://server/share/...", or two separators ("//" or
// "\\", mixed too) followed by a server and a share, in which a backslash separates as a slash
// does. Whether such a path is read over SMB or from a local folder of that name is the
// platform's choice (posix/smb_route.h). Portable; nothing fails: a path that is none of these
// is no SMB path.
#pragma once

#include <optional>
#include <string_view>

#include "platform/text.h"

namespace sys {

struct SmbPath {
  UString server;
  UString share;
  UString rest;     // the components after the share joined with "/", without "/" at either end
  bool url = false; // written as "smb://": read over SMB whatever stands locally
};

std::optional<SmbPath> ParseSmbPath(std::u16string_view path);

// "smb://server/share/a/b" (the share itself ends with "/"), plain text for the helper.
UString SmbUrl(const SmbPath& path);
// "//server/share": where Linux finds the share when it is mounted in its own place.
UString SmbLocalRoot(const SmbPath& path);
// "//server/share/a/b", as a user writes it on Linux.
UString SmbDisplayPath(const SmbPath& path);
// A relative path taken from the folder `folder`; "." and ".." as the server would take them,
// never above the share.
SmbPath SmbJoin(const SmbPath& folder, std::u16string_view relative);

} // namespace sys
