/*
 * Runs a helper process and exchanges frames with it over two pipes. Start spawns it and exchanges
 * hellos; after that Send writes a request and Receive takes the answer's frames one by one from a
 * buffer that may already hold the next. An error in either kills the process and sets pid_ to -1,
 * which makes a later Receive, Kill or destructor harmless. A helper still running when its object
 * is destroyed goes to a shared list under a mutex, which the next Start clears.
 */
#include "platform/posix/smb_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/posix/smb_frames.h"
#include "platform/posix/smb_seam.h"

extern char** environ;

namespace sys::smb {

std::atomic<int> seam::silenceMs{30'000};

std::chrono::milliseconds AnswerSilence() {
  return std::chrono::milliseconds(seam::silenceMs.load(std::memory_order_relaxed));
}

// With the default 30 s of silence this gives 20 s, so the helper's own report of a slow server
// arrives before we give up on it.
std::chrono::milliseconds HelperCallTimeout() {
  return AnswerSilence() * 2 / 3;
}

namespace {

// The newest version spoken; a helper may answer an older one (1: no `P`; 2: no `T`).
constexpr uint32_t kVersion = kLinkVersion;

// A write to a helper that has gone must fail with EPIPE, not end the program. The program
// ignores SIGPIPE from its start; where nothing has set it (a check run, tests), it is ignored
// from the first helper on. Helpers get the default back.
void IgnoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction now = {};
    if (sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
      signal(SIGPIPE, SIG_IGN);
  });
}

// Helpers whose input was closed but that had not ended yet: reaped later, never waited for.
std::mutex goneMutex;
std::vector<pid_t> gone;

void ReapGone() {
  const std::lock_guard lock(goneMutex);
  for (size_t i = 0; i < gone.size();) {
    // 0 means still running. A reaped pid and an error both drop the entry; the last one takes its
    // place, so i stays to test that one next.
    if (waitpid(gone[i], nullptr, WNOHANG) != 0) {
      gone[i] = gone.back();
      gone.pop_back();
    } else {
      ++i;
    }
  }
}

int Spawn(const std::string& program, int in, int out, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The duplicates lose the close-on-exec flag, so the child keeps just these two ends of our
  // pipes.
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The system lets no one change the action of these two signals, so they are left out of the set
  // to reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return error;
}

} // namespace

std::unique_ptr<Helper> Helper::Start(const std::string& program, const std::string& credentials,
                                      int& error) {
  IgnoreBrokenPipes();
  ReapGone();
  int toHelper[2], fromHelper[2];
  // Close-on-exec keeps these ends out of helpers started later: one holding a copy of the write
  // end would keep this helper from seeing its input closed.
  if (pipe2(toHelper, O_CLOEXEC) != 0) {
    error = errno;
    return nullptr;
  }
  if (pipe2(fromHelper, O_CLOEXEC) != 0) {
    error = errno;
    close(toHelper[0]);
    close(toHelper[1]);
    return nullptr;
  }
  pid_t pid = -1;
  error = Spawn(program, toHelper[0], fromHelper[1], pid);
  // The child has its own copies. Were our copy of its output end left open, reading would never
  // report the end of file when the helper dies.
  close(toHelper[0]);
  close(fromHelper[1]);
  if (error != 0) {
    close(toHelper[1]);
    close(fromHelper[0]);
    return nullptr;
  }
  // From here the object owns the process and both descriptors, so each early return below cleans
  // up through it.
  std::unique_ptr<Helper> helper(new Helper(pid, toHelper[1], fromHelper[0]));
  std::string body;
  const auto ms = static_cast<uint32_t>(HelperCallTimeout().count());
  error = helper->Send(FrameWriter('H').U32(kVersion).Str(credentials).U32(ms).Done());
  if (error == 0)
    error = helper->Receive(body);
  if (error != 0)
    return nullptr;
  FrameReader answer(body);
  char type;
  uint32_t version;
  if (!answer.Type(type) || type != 'h' || !answer.U32(version) || version < 1 ||
      version > kVersion) {
    helper->Kill();
    error = EPROTO;
    return nullptr;
  }
  helper->version_ = version;
  return helper;
}

Helper::~Helper() {
  if (pid_ < 0)
    return;
  close(in_);
  close(out_);
  // Closing the input has only asked the helper to end; if it still runs, its pid is kept so that
  // it does not stay a zombie.
  if (waitpid(pid_, nullptr, WNOHANG) == 0) {
    const std::lock_guard lock(goneMutex);
    gone.push_back(pid_);
  }
}

void Helper::Kill() {
  if (pid_ < 0)
    return;
  kill(pid_, SIGKILL);
  close(in_);
  close(out_);
  // SIGKILL cannot be caught, so this wait is short; it is repeated when a signal interrupts it.
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

int Helper::Send(const std::string& frame) {
  size_t done = 0;
  const int bound = static_cast<int>(AnswerSilence().count());
  while (done < frame.size()) {
    pollfd p = {in_, POLLOUT, 0};
    // The bound applies to each wait, not to the whole frame: it starts anew after every part
    // written.
    const int ready = poll(&p, 1, bound);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      Kill();
      return ETIMEDOUT;
    }
    const ssize_t n = ready < 0 ? -1 : write(in_, frame.data() + done, frame.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      Kill();
      return EIO;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Until `want` bytes are buffered from begin_ on.
bool Helper::Fill(size_t want, int& error) {
  const int bound = static_cast<int>(AnswerSilence().count());
  // Used bytes are dropped only when more must be read, so frames that arrived together are handed
  // out without moving the rest each time.
  if (begin_ > 0 && buffer_.size() - begin_ < want) {
    buffer_.erase(0, begin_);
    begin_ = 0;
  }
  while (buffer_.size() - begin_ < want) {
    pollfd p = {out_, POLLIN, 0};
    const int ready = poll(&p, 1, bound);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      error = ETIMEDOUT;
      return false;
    }
    const size_t old = buffer_.size();
    // Asks for at least 64 KiB, so one read can bring several small frames; read returns what is
    // there and does not wait for the full chunk.
    const size_t chunk = std::max<size_t>(want - (old - begin_), 64 * 1024);
    buffer_.resize(old + chunk);
    const ssize_t n = ready < 0 ? -1 : read(out_, buffer_.data() + old, chunk);
    // Cuts the buffer back to the bytes really read, before any retry or error, so no filler is
    // taken for data.
    buffer_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = EIO;
      return false;
    }
  }
  return true;
}

int Helper::Receive(std::string& body) {
  if (pid_ < 0)
    return EIO;
  int error = 0;
  if (!Fill(4, error)) {
    Kill();
    return error;
  }
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i)
    length = length << 8 | static_cast<unsigned char>(buffer_[begin_ + static_cast<size_t>(i)]);
  // A body needs at least its type byte, and the upper limit keeps a garbled length from making us
  // buffer gigabytes.
  if (length < 1 || length > kMaxFrame) {
    Kill();
    return EIO;
  }
  // The count includes the four length bytes, which are still buffered. This call may move begin_
  // to 0, so the body's place is worked out only afterwards.
  if (!Fill(4 + size_t(length), error)) {
    Kill();
    return error;
  }
  body.assign(buffer_, begin_ + 4, length);
  begin_ += 4 + size_t(length);
  if (begin_ == buffer_.size()) {
    buffer_.clear();
    begin_ = 0;
  }
  return 0;
}

} // namespace sys::smb
