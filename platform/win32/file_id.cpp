// file_id.h on Windows: the handle's volume serial number and file index.
#include "platform/file_id.h"

#include "platform/win32/file_time.h"
#include "platform/win32/target_info.h"

namespace sys {

std::optional<FileId> FileIdOf(const UString& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = TargetInformation(path);
  if (!info)
    return std::nullopt;
  return FileId{info->dwVolumeSerialNumber, Join(info->nFileIndexHigh, info->nFileIndexLow)};
}

} // namespace sys
