// Test seams of CopyFileReplacing. All stay at their defaults outside tests and the copy driver.
#pragma once

#include <ctime>

namespace sys::copy_file_seam {

// Called once the data is in the temporary file, before the source is looked at again, so a
// test can change the source at that moment.
extern void (*afterData)();
// Skips O_TMPFILE, as on a file system that lacks it: the temporary gets a name from the start.
extern bool namedTemp;
// Sets the times of the temporary (futimens), so a test can act as a file system that takes the
// call and keeps no time.
extern int (*setTimes)(int fd, const timespec times[2]);
// Stale temporaries are looked for once per folder and process; this forgets the folders looked
// at, as a new process would start. A folder made anew may get the inode of a removed one.
void ForgetScannedFolders();

} // namespace sys::copy_file_seam
