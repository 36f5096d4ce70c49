// CopyFileW(source, destination, FALSE) that replaces the destination atomically.
// posix/copy_file.cpp and win32/copy_file.cpp.
//
// Fails by returning false, the reason for LastErrorText; it throws nothing.
#pragma once

#include "platform/text.h"

namespace sys {

// Copies the file's data and last-write time over the destination; a source whose time is not
// well before the copy began may have been written meanwhile, and its copy carries an earlier
// time instead (copy_time.h), so that the next run copies it again. True once the whole copy
// stands under the destination's name; false when nothing changed there: no partial file
// under its name, the old destination whole. Refused, as CopyFileW refuses them: a source that
// is no regular file, a destination that is a folder (or on Linux a pipe or device), one with
// the read-only attribute (Linux: a mode with no write bit at all, also for root) and on
// Windows one with the hidden attribute. Linux also refuses a destination that is the source
// itself and a source whose size or time changes during the copy.
bool CopyFileReplacing(const UString& source, const UString& destination);

} // namespace sys
