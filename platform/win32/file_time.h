// A FILETIME, or any value the API gives as two halves, as one 64-bit number, and back.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sys {

inline uint64_t Join(DWORD high, DWORD low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

// 100-ns ticks since 1601-01-01 UTC, as the file times of files.h.
inline uint64_t Ticks(const FILETIME& t) {
  return Join(t.dwHighDateTime, t.dwLowDateTime);
}

inline FILETIME FromTicks(uint64_t ticks) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

} // namespace sys
