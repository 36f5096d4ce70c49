// What the program takes from its process at start, before any thread runs: the umask, which
// only a call that also changes it can read otherwise, and the open-file limit, which it raises
// as far as it may, since the mirroring keeps many files open at once.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

namespace sys {

// Reads the umask and raises the soft open-file limit to the hard one. Called first thing.
void TakeProcessStart();

// The umask at start: a copy's mode is the source's less these bits, as for a file that cp
// makes, in a folder without a default ACL. Read on first use where TakeProcessStart was not
// called (tests).
mode_t FileCreationMask();

// The open-file limit the program was started with, for the program it launches.
struct rlimit StartOpenFileLimit();

} // namespace sys
