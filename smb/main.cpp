// SPDX-License-Identifier: GPL-3.0-or-later
// kestrovavers-smb: reads SMB shares for KestrovaVers, over two pipes (its standard input
// and output), one request at a time; docs/smb-helper-protocol.md has the protocol. One
// process holds one libsmbclient context, since the library is not safe with several
// threads: parallel work takes several processes.
#include "smb/credentials.h"
#include "smb/link.h"
#include "smb/protocol.h"
#include "smb/session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kvsmb;

// The answers' pipe. Standard output itself goes to standard error, so that nothing the
// library prints can get between two frames.
int out_fd = -1;

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(out_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      _exit(1); // the program has gone: nobody to answer
    bytes.remove_prefix(size_t(n));
  }
}

// Appends what standard input has; false at its end.
bool read_more(std::string& stream) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = read(0, buf, sizeof buf);
    if (n > 0) {
      stream.append(buf, size_t(n));
      return true;
    }
    if (n == 0 || errno != EINTR)
      return false;
  }
}

[[noreturn]] void bad_frame(const char* why) {
  std::fprintf(stderr, "kestrovavers-smb: bad frame (%s)\n", why);
  _exit(2);
}

// Whether the user seems to have a Kerberos ticket: only then is Kerberos tried, since an
// attempt without one may cost look-ups of a realm that is not there.
bool have_ticket() {
  const char* name = getenv("KRB5CCNAME");
  if (name != nullptr && *name != '\0') {
    std::string_view cache(name);
    if (cache.substr(0, 5) == "FILE:")
      cache.remove_prefix(5);
    else if (cache.find(':') != std::string_view::npos)
      return true; // a keyring, KCM or folder cache: the library finds out
    struct stat st {};
    return stat(std::string(cache).c_str(), &st) == 0;
  }
  struct stat st {};
  return stat(("/tmp/krb5cc_" + std::to_string(getuid())).c_str(), &st) == 0;
}

constexpr uint32_t kDefaultTimeoutMs = 20000, kMaxTimeoutMs = 600000;

std::unique_ptr<Session> hello(const Request& r) {
  Credentials credentials;
  if (!r.credentials.empty()) {
    const std::string why = read_credentials(r.credentials, credentials);
    if (!why.empty())
      std::fprintf(stderr, "kestrovavers-smb: the credentials file %s is not used: %s\n",
                   r.credentials.c_str(), why.c_str());
  }
  const uint32_t timeout =
      r.timeout_ms == 0 ? kDefaultTimeoutMs : std::min(r.timeout_ms, kMaxTimeoutMs);
  // Each wait of the library is bounded by the timeout, and its connecting by 20 s; a call
  // that outlives several of them is stuck for good.
  set_watchdog(out_fd, int(3 * timeout + 20000));
  return std::make_unique<Session>(credentials, have_ticket(), int(timeout));
}

void list(Session& session, const std::string& path) {
  const auto url = smb_url(path);
  if (!url) {
    write_all(end_answer(EIO));
    return;
  }
  set_watchdog_answer(end_answer(ETIMEDOUT));
  EntryBatch batch;
  const int error = session.list(*url, [&](std::string_view name, const Attributes& a) {
    const std::string frame = batch.add(name, a);
    if (!frame.empty())
      write_all(frame);
  });
  if (error == 0)
    write_all(batch.flush());
  write_all(end_answer(error));
}

void attributes(Session& session, const std::vector<std::string>& paths) {
  set_watchdog_answer(
      attributes_answer(std::vector<Attributes>(paths.size(), Attributes{ETIMEDOUT})));
  std::vector<Attributes> all;
  all.reserve(paths.size());
  for (const std::string& path : paths) {
    const auto url = smb_url(path);
    all.push_back(url ? session.stat(*url) : Attributes{EIO});
  }
  write_all(attributes_answer(all));
}

// `R`, or with `listed` `P`: a file read as its folder's listing gave it.
void read_file(Session& session, const Request& r, bool listed) {
  const std::string& path = r.paths.front();
  const auto url = smb_url(path);
  if (!url) {
    write_all(opened_answer(Attributes{EIO}));
    return;
  }
  if (names_folder(path)) {
    write_all(opened_answer(Attributes{EISDIR}));
    return;
  }
  set_watchdog_answer(opened_answer(Attributes{ETIMEDOUT}));
  bool open = false;
  const auto on_open = [&](const Attributes& a) {
    open = a.error == 0;
    write_all(opened_answer(a));
  };
  const auto on_data = [&](std::string_view bytes) { write_all(data_answer(bytes)); };
  const int error = listed ? session.read_listed(*url, r.size, r.time, on_open, on_data)
                           : session.read(*url, on_open, on_data);
  if (open)
    write_all(end_answer(error));
}

} // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  out_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out_fd < 0 || dup2(2, 1) < 0)
    return 1;

  std::string stream;
  std::unique_ptr<Session> session;
  for (;;) {
    Request r;
    try {
      std::optional<std::string> frame;
      while (!(frame = take_frame(stream))) {
        if (!read_more(stream)) {
          if (!stream.empty())
            bad_frame("the input ended inside a frame");
          _exit(0);
        }
      }
      r = parse_request(*frame);
    } catch (const BadFrame& e) {
      bad_frame(e.what());
    }
    if (!session && r.type != 'H')
      bad_frame("the first request must be a hello");
    switch (r.type) {
    case 'H':
      session.reset();
      session = hello(r);
      write_all(hello_answer(agreed_version(r.version)));
      break;
    case 'L':
      list(*session, r.paths.front());
      break;
    case 'S':
      attributes(*session, r.paths);
      break;
    case 'R':
    case 'P':
      read_file(*session, r, r.type == 'P');
      break;
    case 'T':
      // The kernel's figure: the server is not asked.
      write_all(link_answer(link_round_trip_us()));
      break;
    case 'Q':
      _exit(0);
    }
    // Whatever the watchdog could still write would be a second answer.
    set_watchdog_answer({});
    session->settle();
  }
}
