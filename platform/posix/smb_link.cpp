#include "platform/posix/smb_link.h"

#include <cstdint>

namespace sys::smb {

unsigned RoundTripsToFirstAnswer(std::string_view frame) {
  // A frame is its u32 length, its type, its fields: a look-up's first field is its count.
  if (frame.size() < 5)
    return 0;
  switch (frame[4]) {
  case 'L':
  case 'P':
    return 4;
  case 'R':
    return 2;
  case 'S': {
    if (frame.size() < 9)
      return 0;
    uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
      count = count << 8 | static_cast<unsigned char>(frame[5 + i]);
    return 3 * count;
  }
  default:
    return 0;
  }
}

void TLinkPace::Answered(Duration took, unsigned roundTrips) {
  if (rtt_ <= Duration::zero() || roundTrips == 0)
    return;
  const Duration wire = rtt_ * roundTrips;
  if (!seen_) {
    took_ = took;
    wire_ = wire;
    seen_ = true;
    return;
  }
  // The last few answers count, so that a server that the fleet leaves again is seen to.
  took_ = (took_ * 3 + took) / 4;
  wire_ = (wire_ * 3 + wire) / 4;
}

bool TLinkPace::WireBound() const {
  if (!seen_)
    return true;
  return took_ <= std::chrono::duration_cast<Duration>(wire_ * kWireFactor) + kMargin;
}

} // namespace sys::smb
