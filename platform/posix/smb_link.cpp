#include "platform/posix/smb_link.h"

#include <cstdint>

#include "platform/posix/smb_frames.h"

namespace sys::smb {

unsigned RoundTripsToFirstAnswer(std::string_view frame) {
  // A whole frame: its length first, then its type and fields.
  if (frame.size() < 4)
    return 0;
  FrameReader request(frame.substr(4));
  char type = 0;
  uint32_t count = 0;
  if (!request.Type(type))
    return 0;
  switch (type) {
  case 'L':
  case 'P':
    return 4;
  case 'R':
    return 2;
  case 'S':
    return request.U32(count) ? 3 * count : 0;
  default:
    return 0;
  }
}

void TLinkPace::Answered(Duration took, unsigned roundTrips) {
  if (rtt_ <= Duration::zero() || roundTrips == 0)
    return;
  const Duration wire = rtt_ * roundTrips;
  withinInARow_ = took <= Bound(wire) ? withinInARow_ + 1 : 0;
  if (!seen_) {
    took_ = took;
    wire_ = wire;
    seen_ = true;
  } else {
    // The last few answers count, so that a server that the fleet leaves again is seen to.
    took_ = (took_ * 3 + took) / 4;
    wire_ = (wire_ * 3 + wire) / 4;
  }
  if (!WireBound())
    serverMadeTheWait_ = true;
  else if (withinInARow_ >= kForgetAfter)
    serverMadeTheWait_ = false;
}

TLinkPace::Duration TLinkPace::Bound(Duration wire) {
  return std::chrono::duration_cast<Duration>(wire * kWireFactor) + kMargin;
}

bool TLinkPace::WireBound() const {
  if (!seen_)
    return true;
  return took_ <= Bound(wire_);
}

} // namespace sys::smb
