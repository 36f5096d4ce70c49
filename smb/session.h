// SPDX-License-Identifier: GPL-3.0-or-later
// One libsmbclient context and the three things the helper does with it: list a folder with
// its entries' attributes, look up the attributes of names, read a file. Failures come back
// as errno values in the results (the protocol's errors); nothing throws. After a failure of
// the connection, settle() drops the library's cached connections, so the next call connects
// anew.
#pragma once

#include "smb/credentials.h"
#include "smb/protocol.h"

#include <functional>
#include <string>
#include <string_view>

struct _SMBCCTX;
struct _SMBCFILE;

namespace kvsmb {

class Session {
public:
  // Kerberos is tried first when the user has a ticket; else the credentials, when they name
  // a user; else the guest account. With both a ticket and credentials, the ticket alone is
  // tried first, and the credentials (Kerberos with their password, else NTLM) once a request
  // has failed under it, for the rest of the session.
  Session(const Credentials& credentials, bool kerberos, int timeout_ms);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Whether the library could make its context (false: every call answers EIO).
  bool ready() const { return ctx_ != nullptr; }

  // Calls `entry` for every entry but `.` and `..`; returns 0 or why the folder could not be
  // read.
  int list(const std::string& url,
           const std::function<void(std::string_view name, const Attributes&)>& entry);

  Attributes stat(const std::string& url);

  // Opens the file and reports it through `opened`; when that succeeded, calls `data` with
  // its bytes in order and returns 0, EAGAIN when its size or time changed meanwhile, or the
  // error of the read.
  int read(const std::string& url, const std::function<void(const Attributes&)>& opened,
           const std::function<void(std::string_view)>& data);
  // The same for a file that its folder's listing gave with `size` and `time`: read without
  // asking for its attributes first, and reported once it is found still as listed. Otherwise
  // (changed since, or no file now) it is read as by `read`, which then tells what it is.
  int read_listed(const std::string& url, uint64_t size, uint64_t time,
                  const std::function<void(const Attributes&)>& opened,
                  const std::function<void(std::string_view)>& data);

  // Drops the library's connections after a call that found them broken. Called after each
  // request, once its handles are closed.
  void settle();

private:
  int failed(); // errno as the protocol has it; notes a broken connection
  // After `error` under the ticket alone: whether the credentials now stand in its place, so
  // that the call is to be made once more.
  bool fall_back(int error);
  // `done` (false where the library failed, errno set) bounded, and once more where the
  // credentials now stand in for the ticket: 0 or the protocol's error.
  int call(const std::function<bool()>& done);
  // The file opened for reading; null with `error` where it cannot be.
  _SMBCFILE* open_file(const std::string& url, int& error);
  void close_file(_SMBCFILE* file);
  _SMBCCTX* ctx_ = nullptr;
  bool broken_ = false;
  Credentials credentials_;
  int timeout_ms_;
  bool ticket_first_; // the ticket alone, the credentials waiting behind it
};

// The time bound of one call to the server: the helper ends at once (status 3), after
// writing `answer` (a whole frame) to `fd`, when a call takes longer than this. Armed and
// disarmed around each call by the session.
void set_watchdog(int fd, int bound_ms);
void set_watchdog_answer(std::string answer);

} // namespace kvsmb
