// Which file or folder a path names, whatever its spelling: posix/file_id.cpp and
// win32/file_id.cpp.
//
// Failure: nullopt when the path names nothing that can be looked at; nothing throws.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace sys {

// The device and inode on Linux, the volume serial and file index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// Links followed.
std::optional<FileId> FileIdOf(const UString& path);

} // namespace sys
