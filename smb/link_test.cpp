// SPDX-License-Identifier: GPL-3.0-or-later
#include "smb/link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvsmb {
namespace {

// A listening socket or one not yet connected tells nothing; a connection over loopback, its
// handshake's round trip, well under a millisecond.
TEST(SmbLink, TheRoundTripIsThatOfAConnectedSocket) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  EXPECT_EQ(link_round_trip_us(), 0u);

  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const int served = accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  const uint32_t rtt = link_round_trip_us();
  EXPECT_GT(rtt, 0u);
  EXPECT_LT(rtt, 100000u);
  close(served);
  close(client);
  close(listener);
}

} // namespace
} // namespace kvsmb
