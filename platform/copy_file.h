// CopyFileW(source, destination, FALSE) that replaces the destination atomically.
// posix/copy_file.cpp and win32/copy_file.cpp.
//
// Fails by returning false, the reason for LastErrorText; it throws nothing. TidyFolder
// neither fails nor throws: what it cannot do now is left for a later run.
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
// Windows one with the hidden or the system attribute. Linux also refuses a destination that is
// the source itself and a source whose size or time changes during the copy.
bool CopyFileReplacing(const UString& source, const UString& destination);

// Sets right what copies into `folder` (empty: the current folder) by runs that were killed or
// have ended left there: on Windows a file that a copy set aside, being in use, goes back under
// its name where that name is missing, and set-aside files no longer in use go; on both systems
// stale temporaries go. Each folder is tidied once per process, by this or by the first copy
// into it.
void TidyFolder(const UString& folder);
// The same for a folder of a tree that the mirroring compares, before its files are looked up.
// On Windows as TidyFolder, so that a program set aside there is back before it is compared.
// On Linux nothing: only temporaries can be stale there, which the first copy into the folder
// removes, and reading every folder compared would slow a mirroring that finds nothing to do.
void TidyComparedFolder(const UString& folder);

} // namespace sys
