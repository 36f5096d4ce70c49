// Test seams of CopyFileReplacing. Both stay at their defaults outside tests and the copy driver.
#pragma once

namespace sys::copy_file_seam {

// Called once the data is in the temporary file, before the source is looked at again, so a
// test can change the source at that moment.
extern void (*afterData)();
// Skips O_TMPFILE, as on a file system that lacks it: the temporary gets a name from the start.
extern bool namedTemp;

} // namespace sys::copy_file_seam
