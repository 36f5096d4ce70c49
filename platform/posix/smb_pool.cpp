// The helpers of each server and the settings they start with.
//
// A server found unreachable (the helper's ETIMEDOUT, EHOSTUNREACH, ECONNREFUSED, or its
// silence past the bound) is not asked again in the process: a run over thousands of files
// then costs one timeout, not one a file, and the application starts in bounded time.
#include "platform/posix/smb_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/aimd_width.h"
#include "platform/application.h"
#include "platform/command_line.h"
#include "platform/ini_file.h"
#include "platform/posix/native_path.h"
#include "platform/posix/smb_frames.h"
#include "platform/posix/smb_link.h"
#include "platform/posix/smb_seam.h"
#include "platform/settings_file.h"
#include "platform/sys_error.h"

namespace sys::smb {

namespace {

constexpr char kHelperVariable[] = "KESTROVAVERS_SMB_HELPER";
constexpr char kCredentialsVariable[] = "KESTROVAVERS_SMB_CREDENTIALS";
constexpr char kConnectionsVariable[] = "KESTROVAVERS_SMB_CONNECTIONS";
constexpr char kHelperName[] = "kestrovavers-smb";
constexpr char kInstalledHelper[] = "/usr/lib/kestrovavers/kestrovavers-smb";

bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The helper as the protocol's document orders the places; empty with the reason where none.
// The variable, where set, is the only place looked at: a wrong path there shows in the log
// instead of another helper being taken.
std::string FindHelper(UString& reason) {
  if (const char* chosen = std::getenv(kHelperVariable); chosen && *chosen) {
    if (Executable(chosen))
      return chosen;
    reason = u"the SMB helper " + FromNativePath(chosen) + u" (" + FromUtf8(kHelperVariable) +
             u") is no program that can be run";
    return std::string();
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string folder(self, static_cast<size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    // Beside the program (a build tree), then where an install of another prefix puts it
    // (/usr/local/bin/KestrovaVers beside /usr/local/lib/kestrovavers/).
    for (const std::string& place :
         {folder + kHelperName, folder + "../lib/kestrovavers/" + kHelperName})
      if (Executable(place))
        return place;
  }
  if (Executable(kInstalledHelper))
    return kInstalledHelper;
  reason =
      u"no SMB helper installed (package kestrovavers-smb, " + FromUtf8(kInstalledHelper) + u")";
  return std::string();
}

// The file whose path the helper gets; never opened here, so its contents go nowhere.
std::string FindCredentials() {
  if (const char* chosen = std::getenv(kCredentialsVariable); chosen && *chosen)
    return chosen;
  TIniFile settings(DefaultSettingsFile(ParamStr(0)));
  return ToNativePath(settings.ReadString(u"SMB", u"CREDENTIALS", u""));
}

// The most helpers (connections) a server, as the administrator of a fleet may set it; beyond
// kMostReadingHelpers, or not a number, is as if it were not set.
size_t FindConnections() {
  int32_t chosen = 0;
  if (const char* variable = std::getenv(kConnectionsVariable); variable && *variable) {
    chosen = StrToIntDef(FromUtf8(variable), 0);
  } else {
    TIniFile settings(DefaultSettingsFile(ParamStr(0)));
    chosen = settings.ReadInteger(u"SMB", u"CONNECTIONS", 0);
  }
  return chosen >= 1 && static_cast<size_t>(chosen) <= kMostReadingHelpers
             ? static_cast<size_t>(chosen)
             : kMostReadingHelpers;
}

} // namespace

class Pool {
public:
  Pool(UString name, size_t connections)
      : server(std::move(name)),
        lookUps(std::min(kMostHelpers, connections)), width{connections, lookUps} {}
  ~Pool() {
    std::unique_lock lock(mutex);
    room.wait(lock, [this] { return starting == 0; });
  }
  const UString server;
  const size_t lookUps; // started at once for listings and look-ups
  std::mutex mutex;
  std::condition_variable room;
  std::vector<std::unique_ptr<Helper>> idle;
  size_t alive = 0;          // idle, lent and being started
  TAimdWidth width;          // never wider than the connections allowed
  TLinkPace link;            // whether the wire or the server makes the answers' wait
  bool linkPending = false;  // the first helper has still to tell the link's round trip
  int down = 0;              // why the server is not asked again
  bool downTold = false;     // the run's log says so
  size_t starting = 0;       // helpers being started beside the requests
  bool besideFailed = false; // one could not be: no more are tried, the others serve
  size_t waiting = 0;        // requests waiting for a helper
  size_t ahead = 0;          // requests announced (WorkAhead) and not yet begun
  // Since when requests have had to wait for a helper without a break; none while one is idle.
  std::optional<TAimdWidth::Clock::time_point> busySince;
  // As measured in this run: from a helper's start to its first answer (the latest), and how
  // long a request holds one that is connected (a running mean); zero until known.
  TAimdWidth::Clock::duration startCost{};
  TAimdWidth::Clock::duration holding{};
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<UString, std::unique_ptr<Pool>> pools;
  bool looked = false;
  std::string helper, credentials;
  size_t connections = kMostReadingHelpers;
  UString reason;    // why there is no helper
  bool told = false; // the reason is in the log
};

// Never destroyed: at the end of the process the helpers find their input closed and end.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The reason why SMB paths cannot be read, written once to the run's log as soon as it has
// one; the caller holds the registry's lock.
void Tell(Registry& r, const UString& server) {
  if (r.told || r.reason.empty() || !Application || !Application->Log().Active())
    return;
  r.told = true;
  Application->Log().Write(u"SMB: //" + server + u"/... cannot be read: " + r.reason);
}

} // namespace

bool ServerUnreachable(int error) {
  return error == ETIMEDOUT || error == EHOSTUNREACH || error == ECONNREFUSED ||
         error == ENETUNREACH || error == EHOSTDOWN;
}

namespace {

// A helper for `pool`, or null where none can be started. Where the pool's first cannot, the
// server cannot be read in this process, and the log says why; one started beside others is
// only not there. The pool's count of helpers already holds this one.
std::unique_ptr<Helper> Start(Pool& pool, const std::string& helper, const std::string& credentials,
                              bool first) {
  int error = 0;
  std::unique_ptr<Helper> started = Helper::Start(helper, credentials, error);
  if (started)
    return started;
  {
    const std::lock_guard lock(pool.mutex);
    --pool.alive;
    if (first)
      pool.down = EHOSTUNREACH;
    else
      pool.besideFailed = true;
  }
  pool.room.notify_all();
  if (!first)
    return nullptr;
  Registry& r = TheRegistry();
  const std::lock_guard registryLock(r.mutex);
  if (r.reason.empty())
    r.reason = u"the SMB helper " + FromNativePath(helper) + u" did not start or answer (" +
               SysErrorMessage(error) + u")";
  Tell(r, pool.server);
  return nullptr;
}

} // namespace

// A helper started for `pool` and connected by a look-up of the share, then left idle.
void StartBeside(Pool& pool, const std::string& helper, const std::string& credentials,
                 const SmbPath& share) {
  const auto startedAt = std::chrono::steady_clock::now();
  std::unique_ptr<Helper> started = Start(pool, helper, credentials, false);
  if (!started)
    return;
  Lease warm;
  warm.helper_ = std::move(started);
  warm.pool_ = &pool;
  warm.fresh_ = true;
  warm.beside_ = true;
  warm.started_ = startedAt;
  std::string body;
  const int error = warm.Ask(FrameWriter('S').U32(1).Str(ToNativePath(SmbUrl(share))).Done(), body);
  FrameReader answer(body);
  char type;
  int32_t said = 0;
  if (error != 0 || !answer.Type(type) || type != 's' || !answer.I32(said))
    warm.Fail(error);
  else
    warm.Done(ServerUnreachable(said) ? said : 0);
}

namespace {

// The run's log says once that the pool's server is not asked again. Only a thread that asks
// for something writes it: a helper started beside the requests may still end while the run
// ends, when its log is gone. The caller holds the pool's lock, which this releases.
int TellDown(Pool& pool, std::unique_lock<std::mutex>& lock) {
  const int error = pool.down;
  const bool tell = !pool.downTold;
  pool.downTold = true;
  lock.unlock();
  if (tell && Application && Application->Log().Active())
    Application->Log().Write(u"SMB: //" + pool.server + u" not reached (" + SysErrorMessage(error) +
                             u"), not asked again in this run");
  return error;
}

} // namespace

namespace {

// The pool of the path's server, with the helper and credentials it starts with; null where no
// helper can be had, which the run's log then says.
Pool* PoolOf(const SmbPath& path, std::string& helper, std::string& credentials) {
  Registry& r = TheRegistry();
  const std::lock_guard lock(r.mutex);
  if (!r.looked) {
    r.looked = true;
    r.helper = FindHelper(r.reason);
    if (!r.helper.empty()) {
      r.credentials = FindCredentials();
      r.connections = FindConnections();
    }
  }
  if (r.helper.empty()) {
    Tell(r, path.server);
    return nullptr;
  }
  std::unique_ptr<Pool>& slot = r.pools[UpperCase(path.server)];
  if (!slot)
    slot = std::make_unique<Pool>(path.server, r.connections);
  helper = r.helper;
  credentials = r.credentials;
  return slot.get();
}

} // namespace

WorkAhead::WorkAhead(const SmbPath& path, size_t requests) {
  std::string helper, credentials;
  pool_ = PoolOf(path, helper, credentials);
  if (!pool_)
    return;
  left_ = requests;
  const std::lock_guard lock(pool_->mutex);
  pool_->ahead += left_;
}

void WorkAhead::Begin() {
  if (!pool_)
    return;
  const std::lock_guard lock(pool_->mutex); // also of left_: the requests begin on many threads
  if (left_ == 0)
    return;
  --left_;
  --pool_->ahead;
}

WorkAhead::~WorkAhead() {
  if (!pool_)
    return;
  const std::lock_guard lock(pool_->mutex);
  pool_->ahead -= left_;
}

bool WireMeasuredBound(const SmbPath& path) {
  std::string helper, credentials;
  Pool* const pool = PoolOf(path, helper, credentials);
  if (!pool)
    return false;
  const std::lock_guard lock(pool->mutex);
  return pool->link.Measured() && pool->link.WireBound();
}

int Borrow(const SmbPath& path, Lease& lease, size_t most) {
  std::string helper, credentials;
  Pool* const pool = PoolOf(path, helper, credentials);
  if (!pool)
    return EHOSTUNREACH;
  // One more helper, started and connected (a look-up of the share) on a thread of its own; the
  // caller holds the pool's lock.
  const auto beside = [pool, &helper, &credentials,
                       share = SmbPath{path.server, path.share, u"", true}] {
    ++pool->alive;
    ++pool->starting;
    std::thread([pool, helper, credentials, share] {
      StartBeside(*pool, helper, credentials, share);
      const std::lock_guard done(pool->mutex);
      --pool->starting;
      pool->room.notify_all();
    }).detach();
  };
  std::unique_lock lock(pool->mutex);
  while (pool->alive > 0) {
    if (pool->down != 0)
      return TellDown(*pool, lock);
    if (!pool->idle.empty()) {
      lease.helper_ = std::move(pool->idle.back());
      pool->idle.pop_back();
      lease.pool_ = pool;
      lease.fresh_ = false;
      lease.lent_ = std::chrono::steady_clock::now();
      return 0;
    }
    // The clock of a busy pool starts once a helper serves: waiting for the first to start
    // tells nothing of the work.
    if (!pool->busySince && pool->startCost > TAimdWidth::Clock::duration::zero())
      pool->busySince = std::chrono::steady_clock::now();
    // More helpers start and connect beside the requests as the pace allows, beyond the
    // look-ups' width only as many as pay (those starting count); this request takes whichever
    // helper is free first.
    // Where the wire is measured to be the bound, look-ups and listings widen as far as reads
    // do: each waits on the link alone, and more in flight hide it.
    // Where the server has made the wait, only the work in sight pays for a helper: neither the
    // look-ups' width nor how long the pool has been kept busy, which on a loaded server says
    // how slowly it answers rather than how much work is to come.
    const bool serverMadeTheWait = pool->link.ServerMadeTheWait();
    const size_t allowed = pool->link.Measured() && pool->link.WireBound()
                               ? std::max(most, kMostReadingHelpers)
                               : most;
    while (!pool->besideFailed && !pool->linkPending && pool->link.WireBound() &&
           pool->alive < std::min(pool->width.Width(), allowed) &&
           ((pool->alive < pool->lookUps && !serverMadeTheWait) ||
            (pool->busySince &&
             OneMorePays(pool->waiting + 1 + pool->ahead, pool->alive, pool->holding,
                         serverMadeTheWait ? TAimdWidth::Clock::duration::zero()
                                           : std::chrono::steady_clock::now() - *pool->busySince,
                         pool->startCost))))
      beside();
    ++pool->waiting;
    pool->room.wait(lock);
    --pool->waiting;
  }
  if (pool->down != 0)
    return TellDown(*pool, lock);
  // The first helper serves the request that it is started for. Up to the look-ups' width start
  // beside it, so that they are ready when the work comes that it brings to light; where the
  // helper can tell the link's round trip, only once its first answer has shown that the wire
  // is the bound, as the requests that wait for it then find.
  ++pool->alive;
  pool->linkPending = true;
  lock.unlock();
  const auto startedAt = std::chrono::steady_clock::now();
  std::unique_ptr<Helper> started = Start(*pool, helper, credentials, true);
  if (!started)
    return EHOSTUNREACH;
  lease.asksLink_ = started->Version() >= kLinkVersion;
  if (!lease.asksLink_) {
    lock.lock();
    pool->linkPending = false;
    while (pool->alive < std::min({pool->width.Width(), most, pool->lookUps}) &&
           !pool->besideFailed)
      beside();
    lock.unlock();
  }
  lease.helper_ = std::move(started);
  lease.pool_ = pool;
  lease.fresh_ = true;
  lease.started_ = startedAt;
  return 0;
}

int Lease::Ask(const std::string& frame, std::string& firstAnswer) {
  const auto start = std::chrono::steady_clock::now();
  roundTrips_ = 0;
  int error = helper_->Send(frame);
  if (error == 0)
    error = helper_->Receive(firstAnswer);
  if (error != 0)
    return error;
  const auto now = std::chrono::steady_clock::now();
  took_ = now - start;
  timed_ = !fresh_;
  roundTrips_ = RoundTripsToFirstAnswer(frame) + (fresh_ ? kConnectRoundTrips : 0);
  if (fresh_)
    startTook_ = now - started_;
  fresh_ = false;
  return 0;
}

void Lease::Done(int error) {
  // Between two requests, so that the answer is the only thing on the pipe; the server is not
  // asked. A helper that cannot say is of no further use.
  bool keep = true;
  if (asksLink_ && helper_) {
    std::string body;
    keep = helper_->Send(FrameWriter('T').Done()) == 0 && helper_->Receive(body) == 0;
    FrameReader answer(body);
    char type = 0;
    uint32_t microseconds = 0;
    if (keep && answer.Type(type) && type == 't' && answer.U32(microseconds) && answer.AtEnd())
      linkRtt_ = std::chrono::microseconds(microseconds);
    else if (keep) {
      helper_->Kill();
      keep = false;
    }
  }
  Release(error, keep);
}

void Lease::Release(int error, bool keep) {
  if (!pool_)
    return;
  Pool& pool = *pool_;
  pool_ = nullptr;
  std::unique_ptr<Helper> helper = std::move(helper_);
  std::unique_lock lock(pool.mutex);
  if (ServerUnreachable(error) && pool.down == 0)
    pool.down = error;
  if (asksLink_) {
    pool.link.SetRoundTrip(linkRtt_);
    pool.linkPending = false;
    asksLink_ = false;
  }
  if (roundTrips_ > 0 && error == 0)
    pool.link.Answered(took_, roundTrips_);
  roundTrips_ = 0;
  if (timed_ && error == 0)
    pool.width.Answered(took_, pool.ahead > 0);
  if (error == 0 && keep) {
    if (startTook_ > TAimdWidth::Clock::duration::zero())
      pool.startCost = startTook_;
    if (lent_ != std::chrono::steady_clock::time_point{}) {
      const auto held = std::chrono::steady_clock::now() - lent_;
      pool.holding = pool.holding == TAimdWidth::Clock::duration::zero()
                         ? held
                         : (pool.holding * 3 + held) / 4;
    }
  }
  if (!keep || pool.alive > pool.width.Width() || pool.down != 0)
    --pool.alive; // ended below, outside the lock
  else
    pool.idle.push_back(std::move(helper));
  if (pool.waiting == 0)
    pool.busySince.reset();
  pool.room.notify_all(); // room for one more, or a server that no one is to wait for
  if (pool.down != 0 && !beside_)
    TellDown(pool, lock);
}

void Lease::Fail(int error) {
  if (helper_)
    helper_->Kill();
  Release(error == 0 ? EIO : error, false);
}

Lease::~Lease() {
  if (pool_)
    Fail(EIO);
}

void seam::Reset() {
  ForgetShares();
  ForgetListedFiles();
  Registry& r = TheRegistry();
  // Ended outside the lock: a pool waits for its helpers being started, which may log.
  std::map<UString, std::unique_ptr<Pool>> pools;
  const std::lock_guard lock(r.mutex);
  pools.swap(r.pools);
  r.looked = false;
  r.helper.clear();
  r.credentials.clear();
  r.connections = kMostReadingHelpers;
  r.reason.clear();
  r.told = false;
}

} // namespace sys::smb
