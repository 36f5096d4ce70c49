// The current folder is the process's: a test that changes it sets it back with this, also
// when an assertion ends the test early.
#pragma once

#include <filesystem>

namespace sys::testing {

class CurrentDirGuard {
public:
  CurrentDirGuard() : saved_(std::filesystem::current_path()) {}
  ~CurrentDirGuard() { std::filesystem::current_path(saved_); }
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

private:
  std::filesystem::path saved_;
};

} // namespace sys::testing
