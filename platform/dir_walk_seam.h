// Test seam of the folder search: how many folders it has read. Stays unread outside tests.
#pragma once

#include <atomic>
#include <cstddef>

namespace sys::dir_walk_seam {

extern std::atomic<size_t> foldersRead;

} // namespace sys::dir_walk_seam
