// The helpers of each server: at most kMostHelpers processes a server for listings and look-ups
// (kMostReadingHelpers where answers have measured the wire to be the bound), kMostReadingHelpers
// for reads of files, never more than the server's answers allow
// (TAimdWidth). The look-ups' kMostHelpers start beside the first request, so that a short run
// (an unchanged tree, a few listed files) has its width at once, where the link is the bound:
// a helper that can tell the link's round trip (TLinkPace) holds them back until its first
// answer shows whether the wire or the server makes the wait, and none start beyond the first
// while the server does. Each one beyond, for reads, starts only where the work that the pool
// has measured shows that it pays (OneMorePays: the requests waiting or announced, how long one
// holds a helper, how long the helpers have been kept busy, how long a helper takes to start), so
// that a long run (a first copy of many files) widens as it goes on and a fleet's short runs ask
// the server for few more. Once the server has made the wait (TLinkPace::ServerMadeTheWait), only
// the work in sight counts: a loaded server keeps the helpers busy long by its slowness alone. A
// fleet's administrator may cap all of them a server (CONNECTIONS in the settings file's [SMB], or
// KESTROVAVERS_SMB_CONNECTIONS). Where the helper is found, the credentials file handed to it, and
// the one reason logged when none can be had.
// Fails by returning an errno value; nothing throws.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/posix/smb_helper.h"
#include "platform/smb_path.h"
#include "platform/text.h"

namespace sys::smb {

constexpr size_t kMostHelpers = 4;
// A file's read asks the server four or five times in a row (open, its attributes before unless
// read as listed, the data, its attributes after, close), so copies need more in flight than
// listings to hide the round trips.
constexpr size_t kMostReadingHelpers = 12;

class Pool;

// A helper lent for one request. Given back with Done once its answer has come whole, else
// killed when the lease ends: a helper in the middle of an answer is of no further use.
class Lease {
public:
  Lease() = default;
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Helper* operator->() { return helper_.get(); }
  // Whether this helper served a request before: one that has ended since is met only now.
  bool Used() const { return !fresh_; }
  // Sends a request and waits for the first frame of its answer, which is timed for the pace.
  int Ask(const std::string& frame, std::string& firstAnswer);
  // The answer ended as the protocol has it; `error` is what it said, by which a server found
  // unreachable is not asked again in this process (the run's log says so once).
  void Done(int error);
  // The request failed on our side (a helper's silence, or a reply not waited for): the
  // helper is killed, and `error` tells the pool as Done's does.
  void Fail(int error);

private:
  friend int Borrow(const SmbPath& path, Lease& lease, size_t most);
  friend void StartBeside(Pool& pool, const std::string& helper, const std::string& credentials,
                          const SmbPath& share);
  void Release(int error, bool keep);
  Pool* pool_ = nullptr;
  std::unique_ptr<Helper> helper_;
  bool fresh_ = false; // its first request also connects: not timed
  std::chrono::steady_clock::duration took_{};
  bool timed_ = false;
  unsigned roundTrips_ = 0; // on the link, of the answer timed in took_ (0: none timed)
  bool asksLink_ = false;   // the pool's first helper tells the link's round trip when done
  std::chrono::steady_clock::duration linkRtt_{};
  std::chrono::steady_clock::time_point started_{}; // of a fresh helper: its start
  std::chrono::steady_clock::duration startTook_{}; // to its first answer
  std::chrono::steady_clock::time_point lent_{};    // of a helper that served before
  bool beside_ = false; // started beside the requests: it never writes to the log
};

// A helper for a request to the server of `path`; waits while all are busy, starting one more
// beside the requests where that pays and the pace allows, at most `most`. 0, or
// why none: EHOSTUNREACH where no helper is installed or it cannot be started, the error by
// which the server was found unreachable earlier.
int Borrow(const SmbPath& path, Lease& lease, size_t most = kMostHelpers);

// Requests that a caller is about to make side by side to the server of `path` (a batch of
// look-ups): counted with the waiting ones when the pool weighs one more helper, so that a batch
// larger than the helpers in flight shows the work it brings and the pool widens at once where
// that pays. Each request is taken from the count as it begins; what is left when the object
// ends (a batch cut short) no longer counts. Where no helper can be had it counts nothing.
class WorkAhead {
public:
  WorkAhead(const SmbPath& path, size_t requests);
  ~WorkAhead();
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;
  // One of the requests begins now; any thread may say so.
  void Begin();

private:
  Pool* pool_ = nullptr;
  size_t left_ = 0;
};

// Whether answers of the server of `path` have measured the wire to be the bound (TLinkPace):
// false while nothing is measured, where no helper can be had, or where the server makes the
// wait.
bool WireMeasuredBound(const SmbPath& path);

// Errors by which a server counts as unreachable for the rest of the process.
bool ServerUnreachable(int error);

} // namespace sys::smb
