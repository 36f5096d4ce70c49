// file_budget.h on Windows.
#include "platform/file_budget.h"

#include <algorithm>

namespace sys {

// Handles have no small per-process limit on Windows.
size_t FileTasksInFlight(size_t wanted) {
  return std::max<size_t>(wanted, 1);
}

} // namespace sys
