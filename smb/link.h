// SPDX-License-Identifier: GPL-3.0-or-later
// The round trip of the link to the server as the kernel measured it on this process's TCP
// connections (TCP_INFO's least round trip). The kernel answers a connection's handshake
// itself, so the figure is the wire's alone, however busy the server's processes are: the
// program weighs it against how long its answers take. Nothing here fails.
#pragma once

#include <cstdint>

namespace kvsmb {

// Microseconds: the least of the process's connected TCP sockets, 0 where it has none.
uint32_t link_round_trip_us();

} // namespace kvsmb
