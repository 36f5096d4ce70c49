// The extended-length form of Windows paths ("\\?\C:\...", "\\?\UNC\server\share\..."), which
// the wide file API takes beyond MAX_PATH. Portable string logic, so that its rules are tested on
// either system; nothing here fails or touches the file system.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text.h"

namespace sys {

// Paths from this length on take the long form: MAX_PATH (260 with the terminating null) less
// the 12 that CreateDirectoryW keeps for an 8.3 name, so that one rule serves every call. Shorter
// paths go as they are, at no cost.
constexpr size_t kLongPathFrom = 248;

// The long form of a drive path ("C:\...") or network path ("\\server\share\...") of
// kLongPathFrom characters or more, normalised as GetFullPathNameW would, since the long form
// is taken literally: "/" as "\", runs of delimiters as one, "." and ".." resolved (never above
// the drive or share), a trailing delimiter kept. Empty where the path stays as it is: shorter;
// relative, also to a drive ("C:x") or to the current drive's root ("\x"); already long or a
// device path ("\\?\", "\\.\"); a network path without a share; or a path that the long form
// would change the meaning of: one with a name that ends in "." or " " (the API strips them) or
// a reserved device name (CON, NUL, COM1, LPT1.txt, ...), which the API maps to the device.
UString LongPathForm(std::u16string_view path);

} // namespace sys
