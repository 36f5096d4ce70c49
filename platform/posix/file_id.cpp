// file_id.h on Linux: stat's device and inode.
#include "platform/file_id.h"

#include <sys/stat.h>

#include <string>

#include "platform/posix/native_path.h"
#include "platform/posix/smb_route.h"

namespace sys {

// A folder on a share read over SMB has no identity here.
std::optional<FileId> FileIdOf(const UString& path) {
  if (smb::Route(path))
    return std::nullopt;
  const std::string native = ToNativePath(path);
  struct stat st;
  if (native.find('\0') != std::string::npos || stat(native.c_str(), &st) != 0)
    return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

} // namespace sys
