// Whether a window can be had on this session: a display server that answers. Each is asked
// through its own client library, loaded just for the question, so a missing server, a refused
// authorisation and a stale socket all count as none.
#pragma once

namespace sys {

// The X display that DISPLAY names.
bool CanConnectX11();
// The Wayland compositor that WAYLAND_DISPLAY names ("wayland-0" when it is not set).
bool CanConnectWayland();

} // namespace sys
