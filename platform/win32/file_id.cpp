// file_id.h on Windows: the handle's volume serial number and file index.
#include "platform/file_id.h"

#include "platform/win32/wide_path.h"

namespace sys {

std::optional<FileId> FileIdOf(const UString& path) {
  // No access asked for: only the attributes are read, so a file in use still answers.
  const HANDLE h =
      CreateFileW(WPath(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok)
    return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace sys
