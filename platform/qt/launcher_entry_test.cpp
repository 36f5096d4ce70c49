/*
 * Checks how the session bus address is picked by running SessionBusAddress() against a table of
 * environment settings. A scratch folder holds a real socket and a plain file of the same name, so
 * the cases differ only in the two variables. Both variables are process-wide, so guards put them
 * back when the test ends.
 */
#include "platform/qt/launcher_entry.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

namespace sys::qt {
namespace {

namespace fs = std::filesystem;

class EnvGuard {
public:
  explicit EnvGuard(const char* name) : name_(name) {
    // Copied, since a later setenv may invalidate the pointer getenv returned; a variable that was
    // unset stays nullopt, distinct from an empty one.
    if (const char* v = std::getenv(name))
      saved_ = v;
  }
  ~EnvGuard() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void Set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }

private:
  // Not copied: the name must outlive the guard, as a string literal does.
  const char* name_;
  std::optional<std::string> saved_;
};

// A listening Unix socket at `path`, as a bus daemon leaves one.
int MakeSocket(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string p = path.string();
  // At most one byte less than the field is copied, so the zeroed last byte still ends the path.
  p.copy(address.sun_path, sizeof(address.sun_path) - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

TEST(SessionBusAddress, KnownAddressOrUserSocketNeverAutolaunch) {
  EnvGuard bus("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
  fs::path dir = fs::temp_directory_path() / ("kv bus " + std::to_string(getpid()));
  fs::create_directories(dir / "plain");
  std::ofstream(dir / "plain" / "bus") << "not a socket";
  int fd = MakeSocket(dir / "bus");

  struct Case {
    const char* address;
    std::optional<fs::path> runtimeDir;
    std::string expected;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", dir, "unix:path=/run/user/1000/bus"}, // set: it wins
      {"", dir, "unix:path=" + (dir / "bus").string()},                      // empty: unset
      {nullptr, dir, "unix:path=" + (dir / "bus").string()},
      {nullptr, dir / "plain", ""}, // a file that is no socket
      {nullptr, dir / "missing", ""},
      {nullptr, std::nullopt, ""},
  };
  // The blanks in the folder's name are escaped as the address syntax wants.
  for (Case& c : cases) {
    size_t at;
    // Ends because "%20" holds no blank: "kv bus 42" becomes "kv%20bus%2042".
    while ((at = c.expected.find(' ')) != std::string::npos)
      c.expected.replace(at, 1, "%20");
  }
  for (const Case& c : cases) {
    bus.Set(c.address);
    runtime.Set(c.runtimeDir ? c.runtimeDir->c_str() : nullptr);
    EXPECT_EQ(SessionBusAddress(), c.expected)
        << (c.address ? c.address : "(unset)") << " / "
        << (c.runtimeDir ? c.runtimeDir->string() : "(unset)");
  }
  // Closing leaves the socket's file on disk; remove_all deletes it with the folder.
  close(fd);
  fs::remove_all(dir);
}

} // namespace
} // namespace sys::qt
