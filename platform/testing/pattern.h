// Test data: bytes that differ for every seed, so a mix of two files never passes for either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sys::testing {

inline std::string Pattern(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}

} // namespace sys::testing
