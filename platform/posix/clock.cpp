// window_system.h's NativeClock on Linux: nanosleep.
#include <time.h>

#include <cerrno>

#include "platform/window_system.h"

namespace sys {

namespace {

class PosixClock final : public Clock {
public:
  // The whole time, also when a signal interrupts the sleep.
  void Sleep(int milliseconds) override {
    if (milliseconds <= 0)
      return;
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

} // namespace

Clock& NativeClock() {
  static PosixClock clock;
  return clock;
}

} // namespace sys
