// Test seams of the SMB client. Stay unread outside tests.
#pragma once

#include <atomic>

namespace sys::smb::seam {

// The bound on a helper's silence while an answer is due, in milliseconds.
extern std::atomic<int> silenceMs;
// Forgets every helper (ended), pool, share seen and setting read, as at the start of a
// process. Only while no request is under way.
void Reset();

} // namespace sys::smb::seam

namespace sys::smb::seam {

// The shares decided local or not, and the current SMB folder (part of Reset).
void ForgetShares();
// The files that listings found, which copies read as listed (part of Reset).
void ForgetListedFiles();

} // namespace sys::smb::seam
