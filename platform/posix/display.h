// Whether a window can be had on this session: a display server that answers. Each is asked
// through its own client library, loaded just for the question, so a missing server, a refused
// authorisation and a stale socket all count as none. So does a server that takes the
// connection but does not answer within kDisplayAnswerMs (a stopped one never does). Each is
// asked in a child process, so these are called before the program starts any thread.
#pragma once

namespace sys {

constexpr int kDisplayAnswerMs = 3000;

// The X display that DISPLAY names.
bool CanConnectX11();
// The Wayland compositor that WAYLAND_DISPLAY names ("wayland-0" when it is not set).
bool CanConnectWayland();

// Whether an open xcb connection (Qt's) has broken; false where libxcb is not loaded.
bool X11ConnectionBroken(void* connection);

} // namespace sys
