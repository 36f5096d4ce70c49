// SPDX-License-Identifier: GPL-3.0-or-later
#include "smb/session.h"

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace kvsmb {
namespace {

// The watchdog's state, read by its signal handler.
int watchdog_fd = -1;
int watchdog_bound_ms = 0;
std::string watchdog_answer;
const char* volatile watchdog_bytes = nullptr;
volatile size_t watchdog_size = 0;

void on_watchdog(int) {
  static const char message[] = "kestrovavers-smb: a call to the server did not end in time\n";
  ssize_t ignored = write(2, message, sizeof message - 1);
  if (watchdog_bytes != nullptr)
    ignored = write(watchdog_fd, watchdog_bytes, watchdog_size);
  (void)ignored;
  _exit(3);
}

void set_timer(int ms) {
  itimerval t{};
  t.it_value.tv_sec = ms / 1000;
  t.it_value.tv_usec = (ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &t, nullptr);
}

// Bounds the calls to the library made while it lives.
class Bounded {
public:
  Bounded() {
    if (watchdog_bound_ms > 0)
      set_timer(watchdog_bound_ms);
  }
  ~Bounded() {
    if (watchdog_bound_ms > 0)
      set_timer(0);
  }
  Bounded(const Bounded&) = delete;
  Bounded& operator=(const Bounded&) = delete;
};

void copy_into(char* buf, int len, const std::string& value) {
  if (len <= 0)
    return;
  const size_t n = std::min(value.size(), size_t(len - 1));
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
}

void on_auth(SMBCCTX* c, const char*, const char*, char* workgroup, int workgroup_len,
             char* username, int username_len, char* password, int password_len) {
  const auto* cred = static_cast<const Credentials*>(smbc_getOptionUserData(c));
  if (cred == nullptr || cred->username.empty())
    return; // the context's user (guest, or the ticket's owner) with no password
  copy_into(username, username_len, cred->username);
  copy_into(password, password_len, cred->password);
  if (!cred->domain.empty())
    copy_into(workgroup, workgroup_len, cred->domain);
}

Attributes of_stat(const struct stat& st) {
  Attributes a;
  a.attr = attributes_of_mode(st.st_mode);
  a.size = uint64_t(st.st_size);
  a.time = file_time(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return a;
}

} // namespace

void set_watchdog(int fd, int bound_ms) {
  watchdog_fd = fd;
  watchdog_bound_ms = bound_ms;
  struct sigaction sa {};
  sa.sa_handler = on_watchdog;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
}

void set_watchdog_answer(std::string answer) {
  watchdog_bytes = nullptr;
  watchdog_answer = std::move(answer);
  watchdog_size = watchdog_answer.size();
  watchdog_bytes = watchdog_answer.data();
}

// A context of the library. With `credentials` null, Kerberos with the user's ticket alone:
// the library would otherwise take a user and password it is given for Kerberos too, and then
// fall back to NTLM, never trying the ticket.
SMBCCTX* make_context(const Credentials* credentials, bool kerberos, int timeout_ms) {
  SMBCCTX* ctx = smbc_new_context();
  if (ctx == nullptr)
    return nullptr;
  // Whatever the library says goes to standard error: standard output is the protocol's.
  smbc_setDebug(ctx, 0);
  smbc_setOptionDebugToStderr(ctx, 1);
  smbc_setTimeout(ctx, timeout_ms);
  smbc_setOptionUserData(ctx, const_cast<Credentials*>(credentials));
  smbc_setFunctionAuthDataWithContext(ctx, on_auth);
  if (kerberos) {
    smbc_setOptionUseKerberos(ctx, 1);
    smbc_setOptionFallbackAfterKerberos(ctx, credentials != nullptr);
  }
  if (credentials != nullptr && !credentials->username.empty())
    smbc_setUser(ctx, credentials->username.c_str());
  else if (!kerberos)
    // Not the login name with an empty password: failed logons count against an account.
    smbc_setUser(ctx, "guest");
  if (smbc_init_context(ctx) == nullptr) {
    smbc_free_context(ctx, 0);
    return nullptr;
  }
  return ctx;
}

Session::Session(const Credentials& credentials, bool kerberos, int timeout_ms)
    : credentials_(credentials), timeout_ms_(timeout_ms),
      ticket_first_(kerberos && !credentials.username.empty()) {
  ctx_ = ticket_first_ ? make_context(nullptr, true, timeout_ms)
                       : make_context(&credentials_, kerberos, timeout_ms);
}

bool Session::fall_back(int error) {
  // Errors that other credentials would not change.
  if (!ticket_first_ || error == ENOENT || error == ENOTDIR || error == EISDIR ||
      error == EHOSTUNREACH || error == ETIMEDOUT)
    return false;
  ticket_first_ = false;
  {
    Bounded bound;
    smbc_free_context(ctx_, 1);
  }
  ctx_ = make_context(&credentials_, true, timeout_ms_);
  broken_ = false;
  return ctx_ != nullptr;
}

int Session::call(const std::function<bool()>& done) {
  {
    Bounded bound;
    if (done())
      return 0;
  }
  const int e = failed();
  if (!fall_back(e))
    return e;
  {
    Bounded bound;
    if (done())
      return 0;
  }
  return failed();
}

Session::~Session() {
  if (ctx_ != nullptr) {
    Bounded bound;
    smbc_free_context(ctx_, 1);
  }
  std::fill(credentials_.password.begin(), credentials_.password.end(), '\0');
}

int Session::failed() {
  const int e = errno;
  int answer = EIO;
  bool broken = true;
  switch (e) {
  case ENOENT:
  case ENOTDIR:
  case EISDIR:
  case EACCES:
  case EPERM:
    answer = e;
    broken = false;
    break;
  case EHOSTUNREACH:
  case ECONNREFUSED:
  case ETIMEDOUT:
    answer = e;
    break;
  case ENETUNREACH:
  case ENETDOWN:
  case EHOSTDOWN:
    answer = EHOSTUNREACH;
    break;
  case ECONNRESET:
  case ENETRESET: // the library's word for a connection that the server dropped
  case ECONNABORTED:
  case ENOTCONN:
  case EPIPE:
    answer = ECONNREFUSED;
    break;
  default:
    break;
  }
  broken_ = broken_ || broken;
  return answer;
}

void Session::settle() {
  // A connection that failed once may hang on: the next request connects anew. (The library
  // keeps a connection that a file is open on, so this comes after the closes.)
  if (broken_ && ctx_ != nullptr) {
    Bounded bound;
    smbc_getFunctionPurgeCachedServers(ctx_)(ctx_);
  }
  broken_ = false;
}

int Session::list(const std::string& url,
                  const std::function<void(std::string_view, const Attributes&)>& entry) {
  if (ctx_ == nullptr)
    return EIO;
  SMBCFILE* dir = nullptr;
  // The library reads the whole listing here, with every entry's attributes.
  if (const int e = call([&] {
        dir = smbc_getFunctionOpendir(ctx_)(ctx_, url.c_str());
        return dir != nullptr;
      }))
    return e;
  auto next = smbc_getFunctionReaddirPlus(ctx_);
  while (const libsmb_file_info* info = next(ctx_, dir)) {
    const std::string_view name = info->name != nullptr ? info->name : "";
    if (name.empty() || name == "." || name == "..")
      continue;
    Attributes a;
    a.attr = info->attrs & kKnownAttributes;
    a.size = info->size;
    a.time = file_time(info->mtime_ts.tv_sec, info->mtime_ts.tv_nsec);
    entry(name, a);
  }
  Bounded bound;
  smbc_getFunctionClosedir(ctx_)(ctx_, dir);
  return 0;
}

Attributes Session::stat(const std::string& url) {
  if (ctx_ == nullptr)
    return Attributes{EIO};
  struct stat st {};
  if (const int e = call([&] { return smbc_getFunctionStat(ctx_)(ctx_, url.c_str(), &st) == 0; }))
    return Attributes{e};
  return of_stat(st);
}

SMBCFILE* Session::open_file(const std::string& url, int& error) {
  SMBCFILE* file = nullptr;
  error = call([&] {
    file = smbc_getFunctionOpen(ctx_)(ctx_, url.c_str(), O_RDONLY, 0);
    return file != nullptr;
  });
  return file;
}

void Session::close_file(SMBCFILE* file) {
  Bounded bound;
  smbc_getFunctionClose(ctx_)(ctx_, file);
}

int Session::read(const std::string& url, const std::function<void(const Attributes&)>& opened,
                  const std::function<void(std::string_view)>& data) {
  if (ctx_ == nullptr) {
    opened(Attributes{EIO});
    return EIO;
  }
  int open_error = 0;
  SMBCFILE* file = open_file(url, open_error);
  if (file == nullptr) {
    opened(Attributes{open_error});
    return open_error;
  }
  auto fstat_fn = smbc_getFunctionFstat(ctx_);
  struct stat st {};
  int rc;
  {
    Bounded bound;
    rc = fstat_fn(ctx_, file, &st);
  }
  Attributes first = rc < 0 ? Attributes{failed()} : of_stat(st);
  if (first.error == 0 && S_ISDIR(st.st_mode))
    first = Attributes{EISDIR};
  if (first.error != 0) {
    close_file(file);
    opened(first);
    return first.error;
  }
  opened(first);
  set_watchdog_answer(end_answer(ETIMEDOUT));

  auto read_fn = smbc_getFunctionRead(ctx_);
  std::vector<char> buf(kMaxData);
  uint64_t total = 0;
  int error = 0;
  // Read up to the size it had when opened, not once more to find its end: a file that grew
  // meanwhile shows in its size afterwards, one that shrank ends the reads early.
  while (total < first.size) {
    ssize_t n;
    {
      Bounded bound;
      n = read_fn(ctx_, file, buf.data(),
                  size_t(std::min<uint64_t>(buf.size(), first.size - total)));
    }
    if (n < 0) {
      error = failed();
      break;
    }
    if (n == 0)
      break;
    total += uint64_t(n);
    data(std::string_view(buf.data(), size_t(n)));
  }
  if (error == 0) {
    // The file as it is now: a writer that came between open and end shows in its size or
    // its time, and then the bytes sent may be a mix of both versions.
    {
      Bounded bound;
      rc = fstat_fn(ctx_, file, &st);
    }
    if (rc < 0) {
      error = failed();
    } else {
      const Attributes after = of_stat(st);
      if (after.size != first.size || after.time != first.time || total != first.size)
        error = EAGAIN;
    }
  }
  close_file(file);
  return error;
}

int Session::read_listed(const std::string& url, uint64_t size, uint64_t time,
                         const std::function<void(const Attributes&)>& opened,
                         const std::function<void(std::string_view)>& data) {
  // One frame of data at most: the bytes wait here until the file is found as listed.
  if (ctx_ == nullptr || size > kMaxData)
    return read(url, opened, data);
  int open_error = 0;
  SMBCFILE* file = open_file(url, open_error);
  if (file == nullptr) {
    opened(Attributes{open_error});
    return open_error;
  }
  std::string buf(size, '\0');
  uint64_t total = 0;
  int error = 0;
  auto read_fn = smbc_getFunctionRead(ctx_);
  while (total < size) {
    ssize_t n;
    {
      Bounded bound;
      n = read_fn(ctx_, file, buf.data() + total, size_t(size - total));
    }
    if (n <= 0) {
      if (n < 0)
        error = failed();
      break;
    }
    total += uint64_t(n);
  }
  struct stat st {};
  if (error == 0) {
    int rc;
    {
      Bounded bound;
      rc = smbc_getFunctionFstat(ctx_)(ctx_, file, &st);
    }
    if (rc < 0)
      error = failed();
  }
  if (error == 0) {
    // The same size and time after the data as the listing gave before it: no writer came
    // between, so the bytes are those of the file as listed.
    const Attributes after = of_stat(st);
    if (!S_ISDIR(st.st_mode) && total == size && after.size == size && after.time == time) {
      close_file(file);
      opened(after);
      if (size > 0)
        data(buf);
      return 0;
    }
  }
  close_file(file);
  // A server that went away or does not answer is not asked once more: the answer stays
  // within the bound of one call.
  if (error == ETIMEDOUT || error == EHOSTUNREACH || error == ECONNREFUSED) {
    opened(Attributes{error});
    return error;
  }
  // Changed since it was listed, or what stands there now reads otherwise: as any other file,
  // whose own look-up says what it is.
  return read(url, opened, data);
}

} // namespace kvsmb
