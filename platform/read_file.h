// A whole file's bytes: posix/read_file.cpp and win32/read_file.cpp.
//
// Fails by throwing: EFOpenError ("Cannot open file ...") when the file cannot be opened,
// EInOutError when reading it fails.
#pragma once

#include <string>

#include "platform/text.h"

namespace sys {

// Opened allowing other readers and no writers (Linux has no share modes: a file being written
// is read as it stands). Linux opens only a regular file: a folder, pipe or device is refused.
std::string ReadWholeFile(const UString& fileName);

} // namespace sys
