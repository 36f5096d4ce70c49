// How much file work may be in flight at once. Each task (a copy, a folder read ahead, a target
// look-up) holds a few descriptors open; together they must fit in the open-file limit beside
// what the program holds already, or opens fail and their work is dropped without a word.
// Every count of file tasks in flight goes through here. posix/file_budget.cpp and
// win32/file_budget.cpp; never fails.
#pragma once

#include <cstddef>

namespace sys {

// `wanted`, or fewer where the open-file limit leaves room for fewer; at least 1.
size_t FileTasksInFlight(size_t wanted);

} // namespace sys
