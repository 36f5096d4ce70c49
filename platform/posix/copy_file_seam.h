// Test seams of CopyFileReplacing. Both stay at their defaults outside tests and the copy driver.
#pragma once

namespace sys::copy_file_seam {

// Called once the data is in the temporary file, before the source is looked at again, so a
// test can change the source at that moment.
extern void (*afterData)();
// Skips O_TMPFILE, as on a file system that lacks it: the temporary gets a name from the start.
extern bool namedTemp;
// Stale temporaries are looked for once per folder and process; this forgets the folders looked
// at, as a new process would start. A folder made anew may get the inode of a removed one.
void ForgetScannedFolders();

} // namespace sys::copy_file_seam
