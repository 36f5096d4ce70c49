#include "platform/posix/display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>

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
// accepts the connection and then stops answering would hold the asker for ever, so it asks in
// a child process, which is ended past the bound (the program has no other thread yet).
bool AnswerWithin(bool (*ask)()) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return ask(); // asked here, without a bound, as where nothing else can be had
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return ask();
  }
  if (child == 0) {
    close(fds[0]);
    const char yes = ask() ? 1 : 0;
    ssize_t written;
    do
      written = write(fds[1], &yes, 1);
    while (written < 0 && errno == EINTR);
    _exit(0);
  }
  close(fds[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayAnswerMs);
  char yes = 0;
  bool answered = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd answer = {fds[0], POLLIN, 0};
    const int ready = poll(&answer, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready > 0) {
      ssize_t got;
      do
        got = read(fds[0], &yes, 1);
      while (got < 0 && errno == EINTR);
      answered = got == 1;
    }
    break;
  }
  close(fds[0]);
  if (!answered)
    kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answered && yes;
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

// Where no server is named, or its socket is not there, there is nobody to wait for.
bool CanConnectX11() {
  const char* display = std::getenv("DISPLAY");
  return display && *display && AnswerWithin(&AskX11);
}

bool CanConnectWayland() {
  if (!std::getenv("WAYLAND_SOCKET")) { // a socket handed over, else one by name
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = name && *name ? name : "wayland-0";
    if (path[0] != '/') {
      if (!runtime || !*runtime)
        return false;
      path = std::string(runtime) + "/" + path;
    }
    if (access(path.c_str(), F_OK) != 0)
      return false;
  }
  return AnswerWithin(&AskWayland);
}

bool X11ConnectionBroken(void* connection) {
  // Qt has loaded libxcb for its connection; this only looks it up.
  static const Library xcb("libxcb.so.1", RTLD_NOLOAD);
  static auto* const hasError = xcb.Get<int(void*)>("xcb_connection_has_error");
  return connection && hasError && hasError(connection) != 0;
}

} // namespace sys
