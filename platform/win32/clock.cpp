// window_system.h's NativeClock on Windows: Sleep.
#include <windows.h>

#include "platform/window_system.h"

namespace sys {

namespace {

class Win32Clock final : public Clock {
public:
  void Sleep(int milliseconds) override {
    if (milliseconds > 0)
      ::Sleep(static_cast<DWORD>(milliseconds));
  }
};

} // namespace

Clock& NativeClock() {
  static Win32Clock clock;
  return clock;
}

} // namespace sys
