#include "platform/posix/smb_link.h"

#include <gtest/gtest.h>

#include "platform/posix/smb_frames.h"

namespace sys::smb {
namespace {

using std::chrono::milliseconds;

TEST(SmbLink, RequestsCostTheirRoundTripsBeforeTheFirstAnswer) {
  EXPECT_EQ(RoundTripsToFirstAnswer(FrameWriter('L').Str("smb://s/x/d/").Done()), 4u);
  EXPECT_EQ(RoundTripsToFirstAnswer(FrameWriter('R').Str("smb://s/x/f").Done()), 2u);
  EXPECT_EQ(RoundTripsToFirstAnswer(FrameWriter('P').Str("smb://s/x/f").U64(1).U64(2).Done()), 4u);
  EXPECT_EQ(RoundTripsToFirstAnswer(
                FrameWriter('S').U32(258).Str("smb://s/x/a").Str("smb://s/x/b").Done()),
            3u * 258);
  EXPECT_EQ(RoundTripsToFirstAnswer(FrameWriter('T').Done()), 0u);
  EXPECT_EQ(RoundTripsToFirstAnswer(""), 0u);
  EXPECT_EQ(RoundTripsToFirstAnswer(std::string("\x05\0\0\0S\x01", 6)), 0u);
}

TEST(SmbLink, TheWireIsTheBoundWhileAnswersTakeAboutTheirRoundTrips) {
  const struct {
    const char* name;
    milliseconds rtt;
    std::vector<milliseconds> answers; // each of 4 round trips
    bool wireBound, serverMadeTheWait;
  } cases[] = {
      {"nothing measured", milliseconds(0), {milliseconds(500)}, true, false},
      {"no answer yet", milliseconds(2), {}, true, false},
      {"a far link", milliseconds(10), {milliseconds(41), milliseconds(45)}, true, false},
      {"a busy server", milliseconds(2), {milliseconds(30), milliseconds(25)}, false, true},
      {"a server that gets busy",
       milliseconds(10),
       {milliseconds(41), milliseconds(200), milliseconds(200), milliseconds(200)},
       false,
       true},
      // The mean is back within the bound, but seven answers in a row are too few to forget.
      {"a server that the fleet leaves",
       milliseconds(2),
       {milliseconds(30), milliseconds(8), milliseconds(8), milliseconds(8), milliseconds(8),
        milliseconds(8), milliseconds(8), milliseconds(8)},
       true,
       true},
      {"a server that the fleet has left",
       milliseconds(2),
       {milliseconds(30), milliseconds(8), milliseconds(8), milliseconds(8), milliseconds(8),
        milliseconds(8), milliseconds(8), milliseconds(8), milliseconds(8)},
       true,
       false},
      // A loaded server's answers about the bound (17 ms here): the mean dips below it now and
      // then, and the server is still seen to make the wait.
      {"a server loaded about the bound",
       milliseconds(2),
       {milliseconds(30), milliseconds(16), milliseconds(16), milliseconds(16), milliseconds(16),
        milliseconds(22), milliseconds(16), milliseconds(16), milliseconds(16), milliseconds(16),
        milliseconds(16), milliseconds(16), milliseconds(16)},
       true,
       true},
  };
  for (const auto& c : cases) {
    TLinkPace link;
    link.SetRoundTrip(c.rtt);
    for (milliseconds took : c.answers)
      link.Answered(took, 4);
    EXPECT_EQ(link.WireBound(), c.wireBound) << c.name;
    EXPECT_EQ(link.ServerMadeTheWait(), c.serverMadeTheWait) << c.name;
  }
  // Within twice the round trips, plus a millisecond for the processes in between: a server a
  // fraction of a millisecond away is not found slow on its own few hundred microseconds.
  TLinkPace near;
  near.SetRoundTrip(std::chrono::microseconds(200));
  near.Answered(std::chrono::microseconds(2500), 4);
  EXPECT_TRUE(near.WireBound());
  near.Answered(std::chrono::microseconds(9000), 4);
  EXPECT_FALSE(near.WireBound());
}

} // namespace
} // namespace sys::smb
