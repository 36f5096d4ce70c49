// Taskbar progress on Linux: the launcher entry "Update" signal on the session bus, which
// docks and taskbars (Unity, Plasma, Dash to Dock) show on the application's button.
#pragma once

#include <cstdint>
#include <string>

namespace sys::qt {

// The session bus to use: DBUS_SESSION_BUS_ADDRESS, else the user's bus socket
// $XDG_RUNTIME_DIR/bus when it exists; empty when neither, so no bus is ever autolaunched.
std::string SessionBusAddress();

class LauncherEntry {
public:
  LauncherEntry() = default;
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // Shows completed of total on the button, or removes the indicator. The bus is connected
  // on the first update that shows something; without a bus nothing happens.
  void Update(bool visible, int64_t completed, int64_t total);

private:
  bool Connect();
  bool tried_ = false;
  bool connected_ = false;
  bool shown_ = false;
};

} // namespace sys::qt
