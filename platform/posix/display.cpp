#include "platform/posix/display.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace sys {

namespace {

class Library {
public:
  explicit Library(const char* name, int flags = 0)
      : handle_(dlopen(name, RTLD_LAZY | RTLD_LOCAL | flags)) {}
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

// The answer of `ask`, or false when it has not come within kDisplayAnswerMs. A server that
// accepts the connection and then stops answering would hold the asking thread for ever; that
// thread is left behind and ends whenever its answer comes.
bool AnswerWithin(bool (*ask)()) {
  struct Answer {
    std::mutex lock;
    std::condition_variable given;
    bool done = false, yes = false;
  };
  auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, ask] {
      const bool yes = ask();
      const std::lock_guard<std::mutex> hold(answer->lock);
      answer->yes = yes;
      answer->done = true;
      answer->given.notify_all();
    }).detach();
  } catch (const std::system_error&) { // no thread to be had: asked here, without a bound
    return ask();
  }
  std::unique_lock<std::mutex> hold(answer->lock);
  answer->given.wait_for(hold, std::chrono::milliseconds(kDisplayAnswerMs),
                         [&] { return answer->done; });
  return answer->done && answer->yes;
}

bool AskX11() {
  const Library xcb("libxcb.so.1");
  auto* connect = xcb.Get<void*(const char*, int*)>("xcb_connect");
  auto* hasError = xcb.Get<int(void*)>("xcb_connection_has_error");
  auto* disconnect = xcb.Get<void(void*)>("xcb_disconnect");
  if (!connect || !hasError || !disconnect)
    return false;
  // Returns once the server has answered the connection setup (or the connection failed).
  void* connection = connect(nullptr, nullptr); // never null: an error is a connection too
  const bool ok = connection && hasError(connection) == 0;
  if (connection)
    disconnect(connection);
  return ok;
}

bool AskWayland() {
  const Library wayland("libwayland-client.so.0");
  auto* connect = wayland.Get<void*(const char*)>("wl_display_connect");
  auto* roundtrip = wayland.Get<int(void*)>("wl_display_roundtrip");
  auto* disconnect = wayland.Get<void(void*)>("wl_display_disconnect");
  auto* setLog = wayland.Get<void(void (*)(const char*, va_list))>("wl_log_set_handler_client");
  if (!connect || !roundtrip || !disconnect)
    return false;
  // The library would tell standard error why it found no compositor; that is our answer.
  if (setLog)
    setLog(&Quiet);
  void* display = connect(nullptr);
  if (!display)
    return false;
  // The socket takes a connection while its compositor is stopped; only an answer tells.
  const bool ok = roundtrip(display) >= 0;
  disconnect(display);
  return ok;
}

} // namespace

bool CanConnectX11() {
  return AnswerWithin(&AskX11);
}

bool CanConnectWayland() {
  return AnswerWithin(&AskWayland);
}

bool X11ConnectionBroken(void* connection) {
  // Qt has loaded libxcb for its connection; this only looks it up.
  static const Library xcb("libxcb.so.1", RTLD_NOLOAD);
  static auto* const hasError = xcb.Get<int(void*)>("xcb_connection_has_error");
  return connection && hasError && hasError(connection) != 0;
}

} // namespace sys
