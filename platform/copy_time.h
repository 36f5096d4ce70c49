// The last-write time that a copy of a file gets. Portable (copy_time.cpp); reads no clock:
// the copy gives the moment it began. Never fails.
//
// Where a file system keeps times in whole seconds (ext4 with small inodes) or in two-second
// steps (FAT, many SMB servers), a file rewritten in place while it is copied can keep one
// time from before the copy to after it: the copy then holds old and new data alike, and with
// the source's time no later run would copy it again, since both the date rule and the
// mirroring would find it up to date.
#pragma once

#include <cstdint>
#include <optional>

namespace sys {

// For a source whose last-write time, looked at once the data was read, is `source`, copied
// from `start` on (our clock), both file times: none where the copy carries the source's own
// time; else the earlier time that the copy is to carry, so that the next run finds the
// source newer (by the date rule's two-second steps, and for the mirroring's exact compare)
// and copies it again. Never the present time, which would keep a torn copy for good.
//
// The source's time comes from its file system's clock, `start` from ours: a server whose clock
// runs more than a step behind ours hides a rewrite in progress; one ahead of ours only has a
// few more of the files changed last copied once more.
std::optional<uint64_t> DatedBackCopyTime(uint64_t source, uint64_t start);

} // namespace sys
