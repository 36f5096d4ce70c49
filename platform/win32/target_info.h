// What a path reaches, links followed: the file or folder opened with no access asked for, so
// that a file in use still answers, and its information read from the handle. nullopt when
// nothing can be reached there (a dangling link included) or the information cannot be read.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/text.h"
#include "platform/win32/wide_path.h"

namespace sys {

inline std::optional<BY_HANDLE_FILE_INFORMATION> TargetInformation(const UString& path) {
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
  return info;
}

} // namespace sys
