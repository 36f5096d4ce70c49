#include "platform/posix/display.h"

#include <dlfcn.h>

#include <cstdarg>

namespace sys {

namespace {

class Library {
public:
  explicit Library(const char* name) : handle_(dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_)
      dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  template <class F> F* Get(const char* symbol) const {
    return handle_ ? reinterpret_cast<F*>(dlsym(handle_, symbol)) : nullptr;
  }

private:
  void* handle_;
};

void Quiet(const char*, va_list) {}

} // namespace

bool CanConnectX11() {
  const Library xcb("libxcb.so.1");
  auto* connect = xcb.Get<void*(const char*, int*)>("xcb_connect");
  auto* hasError = xcb.Get<int(void*)>("xcb_connection_has_error");
  auto* disconnect = xcb.Get<void(void*)>("xcb_disconnect");
  if (!connect || !hasError || !disconnect)
    return false;
  void* connection = connect(nullptr, nullptr); // never null: an error is a connection too
  const bool ok = connection && hasError(connection) == 0;
  if (connection)
    disconnect(connection);
  return ok;
}

bool CanConnectWayland() {
  const Library wayland("libwayland-client.so.0");
  auto* connect = wayland.Get<void*(const char*)>("wl_display_connect");
  auto* disconnect = wayland.Get<void(void*)>("wl_display_disconnect");
  auto* setLog = wayland.Get<void(void (*)(const char*, va_list))>("wl_log_set_handler_client");
  if (!connect || !disconnect)
    return false;
  // The library would tell standard error why it found no compositor; that is our answer.
  if (setLog)
    setLog(&Quiet);
  void* display = connect(nullptr);
  if (!display)
    return false;
  disconnect(display);
  return true;
}

} // namespace sys
