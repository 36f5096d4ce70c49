// window_system.h's NativeShell on Linux.
//
// What stands behind ShellExecuteW on Linux. A program is executed directly with its parameters
// split as a command line; documents, folders and URLs go to xdg-open, printing to lp. Nothing
// ever passes through a shell. The started program runs detached in a session of its own and
// is never waited for.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/command_line.h"
#include "platform/posix/native_path.h"
#include "platform/posix/process_start.h"
#include "platform/sys_error.h"
#include "platform/window_system.h"

extern char** environ;

namespace sys {

namespace {

// ShellExecuteW's results: above 32 for a start, small error codes otherwise.
constexpr int kStarted = 42;
constexpr int kOutOfResources = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kOutOfMemory = 8;
constexpr int kBadFormat = 11;
constexpr int kNoAssociation = 31;

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  return IsRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

// The executable `name` in a folder of PATH, as execvp would find it.
std::optional<std::string> FindOnPath(const std::string& name) {
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/bin:/usr/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string folder = path.substr(start, end - start);
    // An empty entry would mean the current folder, which has been searched already (the
    // search for our own path in self_path.cpp, which has not, takes it as the folder).
    if (!folder.empty()) {
      const std::string candidate = Join(folder, name);
      if (IsExecutableFile(candidate)) {
        if (candidate[0] == '/')
          return candidate;
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec)
          return Join(cwd.native(), candidate);
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

// "scheme:..." with a scheme of at least two characters, so that a drive letter is none.
bool IsUrl(std::u16string_view s) {
  size_t i = 0;
  auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  if (s.empty() || !alpha(s[0]))
    return false;
  while (i < s.size() &&
         (alpha(s[i]) || digit(s[i]) || s[i] == u'+' || s[i] == u'-' || s[i] == u'.'))
    ++i;
  return i >= 2 && i < s.size() && s[i] == u':';
}

// Where a failed start stopped, as the child left it.
enum class Stage : int { Fork, Setsid, Stdin, Folder, Exec };

struct Failure {
  Stage stage;
  int error;
};

// What the two children of a start share with us: they run in our memory, each on a stack of
// its own, while we wait (CLONE_VM | CLONE_VFORK), so no page of ours is copied, and they leave
// a failure where we read it. Only raw system calls run there: no lock, no allocation, no
// handler of ours, and nothing that a sanitizer would count as ours.
struct Start {
  char* const* argv;
  const char* folder;
  struct rlimit limit;
  int lastFd;
  char* programStack; // top of the program's stack
  bool failed = false;
  Failure failure{};
};

constexpr size_t kChildStack = 64 * 1024;

#define KV_CHILD_CODE __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

[[noreturn]] KV_CHILD_CODE void Fail(Start& start, Stage stage, long result) {
  start.failure = Failure{stage, static_cast<int>(-result)};
  start.failed = true;
  syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Raw calls answer -errno themselves only through errno; these give it back as the result.
KV_CHILD_CODE long Call(long result) {
  return result < 0 ? -errno : result;
}

// The program: default dispositions before anything is unblocked, so that no handler of ours
// ever runs in this copy of our memory; then standard input, descriptors, folder, limit, exec.
KV_CHILD_CODE int Program(void* arg) {
  Start& start = *static_cast<Start*>(arg);
  struct {
    void* handler;
    unsigned long flags;
    void* restorer;
    uint64_t mask;
  } dfl = {};
  for (int sig = 1; sig < NSIG; ++sig)
    syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
  const long null = Call(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY));
  if (null < 0)
    Fail(start, Stage::Stdin, null);
  if (null != STDIN_FILENO) {
    if (const long r = Call(syscall(SYS_dup3, null, STDIN_FILENO, 0)); r < 0)
      Fail(start, Stage::Stdin, r);
    syscall(SYS_close, null);
  }
#ifdef CLOSE_RANGE_CLOEXEC
  if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
    for (int fd = STDERR_FILENO + 1; fd <= start.lastFd; ++fd)
      syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
  if (const long r = Call(syscall(SYS_chdir, start.folder)); r < 0)
    Fail(start, Stage::Folder, r);
  syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, &start.limit, nullptr);
  const uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  const long r = Call(syscall(SYS_execve, start.argv[0], start.argv, environ));
  Fail(start, Stage::Exec, r);
}

// The starter: a new session, the program in it, and an end as soon as the program has its
// own memory (exec) or has failed, so that the program belongs to nobody of ours.
KV_CHILD_CODE int Starter(void* arg) {
  Start& start = *static_cast<Start*>(arg);
  if (const long r = Call(syscall(SYS_setsid)); r < 0)
    Fail(start, Stage::Setsid, r);
  if (const long r =
          Call(clone(&Program, start.programStack, CLONE_VM | CLONE_VFORK | SIGCHLD, arg));
      r < 0)
    Fail(start, Stage::Fork, r);
  syscall(SYS_exit_group, 0);
  __builtin_unreachable();
}

// Starts args[0] (a full path) in `folder`, detached: a child makes a new session and starts
// the program, then ends at once and is reaped here, so the program belongs to nobody of ours.
// Returns nothing on success, else where and why it failed.
std::optional<Failure> Spawn(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const long openMax = sysconf(_SC_OPEN_MAX);
  Start start{argv.data(), folder.c_str(),
              // The program gets the open-file limit we were started with, not the one raised
              // for us.
              StartOpenFileLimit(),
              openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) - 1 : 65535, nullptr};

  void* stacks = mmap(nullptr, 2 * kChildStack, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stacks == MAP_FAILED)
    return Failure{Stage::Fork, errno};
  char* const base = static_cast<char*>(stacks);
  start.programStack = base + 2 * kChildStack;
  // No handler of ours may run in the children: every signal waits until they are gone.
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  const pid_t child = clone(&Starter, base + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int cloneError = errno;
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  munmap(stacks, 2 * kChildStack);
  if (child < 0)
    return Failure{Stage::Fork, cloneError};
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (start.failed)
    return start.failure;
  return std::nullopt;
}

int ResultOf(const Failure& failure) {
  switch (failure.error) {
  case ENOENT:
    return failure.stage == Stage::Folder ? kPathNotFound : kFileNotFound;
  case ENOTDIR:
    return kPathNotFound;
  case EACCES:
  case EPERM:
    return kAccessDenied;
  case ENOEXEC:
    return kBadFormat;
  case ENOMEM:
  case EAGAIN:
    return kOutOfMemory;
  default:
    return kOutOfResources;
  }
}

class PosixShell final : public Shell {
public:
  int Execute(void* owner, const UString& operation, const UString& file, const UString& parameters,
              const UString& directory, int showCmd) override;
  UString FailureText() override { return failure_; }

private:
  int Start(const UString& operation, const UString& file, const UString& parameters,
            const UString& directory);
  int Open(const char* helper, const std::string& target, const std::string& folder);
  // The result, with the system's text for `error` kept as the reason.
  int Fail(int result, int error) {
    failure_ = SysErrorMessage(error);
    return result;
  }
  int Fail(int result, UString reason) {
    failure_ = std::move(reason);
    return result;
  }
  int Failed(const Failure& failure) { return Fail(ResultOf(failure), failure.error); }

  UString failure_;
};

// Hands `target` to a helper program found on PATH; without one nothing starts.
int PosixShell::Open(const char* helper, const std::string& target, const std::string& folder) {
  const std::optional<std::string> program = FindOnPath(helper);
  if (!program)
    return Fail(kNoAssociation,
                u"no program to hand it to: " + FromUtf8(helper) + u" is not on PATH");
  const std::optional<Failure> failure = Spawn({*program, target}, folder);
  return failure ? Failed(*failure) : kStarted;
}

// The stat error of a path that is no folder.
int FolderError(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 ? errno : ENOTDIR;
}

int PosixShell::Execute(void*, const UString& operation, const UString& file,
                        const UString& parameters, const UString& directory, int) {
  failure_.clear();
  return Start(operation, file, parameters, directory);
}

int PosixShell::Start(const UString& operation, const UString& file, const UString& parameters,
                      const UString& directory) {
  // The working folder: ours when none is given; one that does not exist starts nothing.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).native();
  std::string folder = ToNativePath(directory);
  if (folder.empty()) {
    if (ec)
      return Fail(kPathNotFound, ec.value());
    folder = cwd;
  } else if (folder[0] != '/') {
    if (ec)
      return Fail(kPathNotFound, ec.value());
    folder = Join(cwd, folder);
  }
  if (!IsFolder(folder))
    return Fail(kPathNotFound,
                FromNativePath(folder) + u": " + SysErrorMessage(FolderError(folder)));

  // The file: as written when absolute, else in the working folder, then on PATH.
  const std::string name = ToNativePath(file);
  if (name.empty())
    return Fail(kFileNotFound, ENOENT);
  std::string target = name[0] == '/' ? name : Join(folder, name);
  bool isUrl = false;
  if (!Exists(target)) {
    const int missing = errno;
    std::optional<std::string> onPath;
    if (name.find('/') == std::string::npos)
      onPath = FindOnPath(name);
    if (onPath) {
      target = *onPath;
    } else if (IsUrl(file)) {
      target = name;
      isUrl = true;
    } else {
      const size_t slash = target.rfind('/');
      return Fail(slash != std::string::npos && slash > 0 && !IsFolder(target.substr(0, slash))
                      ? kPathNotFound
                      : kFileNotFound,
                  missing);
    }
  }

  // Verbs are matched without regard to case, as the shell's registry keys are.
  const UString verb = UpperCase(operation);
  if (verb.empty() || verb == u"OPEN") {
    if (!isUrl && IsExecutableFile(target)) {
      std::vector<std::string> args{target};
      const std::vector<UString> split = SplitCommandLine(u"x " + parameters);
      for (size_t i = 1; i < split.size(); ++i)
        args.push_back(ToNativePath(split[i]));
      const std::optional<Failure> failure = Spawn(args, folder);
      if (!failure)
        return kStarted;
      // Marked executable but no program (a document on a share that marks every file so):
      // opened as a document.
      if (!(failure->stage == Stage::Exec && failure->error == ENOEXEC))
        return Failed(*failure);
    }
    return Open("xdg-open", target, folder);
  }
  if (verb == u"EXPLORE")
    return !isUrl && IsFolder(target) ? Open("xdg-open", target, folder)
                                      : Fail(kNoAssociation, u"explore needs a folder");
  if (verb == u"PRINT")
    return !isUrl && IsRegularFile(target) ? Open("lp", target, folder)
                                           : Fail(kNoAssociation, u"print needs a file");
  return Fail(kNoAssociation, u"no program for the verb " + operation);
}

} // namespace

Shell& NativeShell() {
  static PosixShell shell;
  return shell;
}

} // namespace sys
