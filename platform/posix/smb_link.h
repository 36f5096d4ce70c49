// What the link to an SMB server tells of its answers. The helper reports the wire's round trip
// as its kernel measured it (a figure the server's processes cannot lengthen); each answer is
// weighed against the round trips it cost there. Where answers take about their round trips,
// the wait is the wire's, and more connections in flight hide it (a far link). Where they take
// much longer, the server's own work or its queue makes the wait (a server that a fleet loads),
// and more connections only lengthen that queue for everyone and cost the server a process and
// a log-on each. Pure, not thread-safe (the pool's lock guards it), never fails.
#pragma once

#include <chrono>
#include <string_view>

namespace sys::smb {

// Round trips to the server before a request's first answer, as libsmbclient asks them
// (measured against Samba 4.17): a listing 4 (open, two reads of the folder, close), a look-up
// 3 a name (open, attributes, close), a read 2 (open, attributes; the data follows), a read as
// listed 4 (its first answer comes after the data). 0 for a frame of another kind.
unsigned RoundTripsToFirstAnswer(std::string_view frame);

// What a helper's connection adds before its first answer: the TCP handshake, the negotiation,
// two steps of log-on, the look-up of the share as a DFS root and the connection to the share.
constexpr unsigned kConnectRoundTrips = 12;

class TLinkPace {
public:
  using Duration = std::chrono::steady_clock::duration;

  // Answers within this many times their round trips on the link, plus kMargin for the
  // processes in between, leave the wait to the wire.
  static constexpr double kWireFactor = 2;
  static constexpr std::chrono::microseconds kMargin{1000};

  // The wire's round trip; zero where the helper could not tell.
  void SetRoundTrip(Duration rtt) { rtt_ = rtt; }
  Duration RoundTrip() const { return rtt_; }
  // An answer that took `took` from its request (or its helper's hello) to its first frame and
  // cost `roundTrips` on the link; ignored while the round trip is unknown.
  void Answered(Duration took, unsigned roundTrips);
  // Whether more connections in flight pay: true until the link and an answer are known, so
  // that a helper that cannot tell paces as one that finds the wire the bound.
  bool WireBound() const;
  // Whether WireBound rests on a measure: the link's round trip and an answer.
  bool Measured() const { return seen_; }
  // Whether the server has made the wait in this run: once the answers' mean has left the
  // wire's bound, until kForgetAfter answers in a row each come within it. A loaded server's
  // answers hover about the bound, and the mean's next dip below it says little of the work
  // to come; a server that the fleet has left answers within it every time.
  static constexpr unsigned kForgetAfter = 8;
  bool ServerMadeTheWait() const { return serverMadeTheWait_; }

private:
  // How long answers that cost `wire` on the link may take and leave the wait to it.
  static Duration Bound(Duration wire);

  Duration rtt_{};
  bool seen_ = false;
  bool serverMadeTheWait_ = false;
  unsigned withinInARow_ = 0;
  // Running means of the answers' times and of their round trips' on the link.
  Duration took_{}, wire_{};
};

} // namespace sys::smb
