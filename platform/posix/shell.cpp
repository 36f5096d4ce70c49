// window_system.h's NativeShell on Linux.
//
// What stands behind ShellExecuteW on Linux. A program is executed directly with its parameters
// split as a command line; documents, folders and URLs go to xdg-open, printing to lp. Nothing
// ever passes through a shell. The started program runs detached in a session of its own and
// is never waited for.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// Where a failed start stopped, reported by the child over a pipe.
enum class Stage : int { Fork, Setsid, Stdin, Folder, Exec };

struct Failure {
  Stage stage;
  int error;
};

// In the forked children only async-signal-safe calls follow.
[[noreturn]] void Fail(int fd, Stage stage) {
  const Failure failure{stage, errno};
  ssize_t written;
  do
    written = write(fd, &failure, sizeof failure);
  while (written < 0 && errno == EINTR);
  _exit(127);
}

// A descriptor at 3 or above, so that the standard ones can be set without touching it.
int AboveStandard(int fd) {
  if (fd > STDERR_FILENO)
    return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// Starts args[0] (a full path) in `folder`, detached: a child makes a new session and forks the
// program, then ends at once and is reaped here, so the program belongs to nobody of ours.
// Returns nothing on success, else where and why it failed.
std::optional<Failure> Spawn(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The program gets the open-file limit we were started with, not the one raised for us.
  const struct rlimit startLimit = StartOpenFileLimit();
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int lastFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) - 1 : 65535;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return Failure{Stage::Fork, errno};
  fds[0] = AboveStandard(fds[0]);
  fds[1] = AboveStandard(fds[1]);
  if (fds[0] < 0 || fds[1] < 0) {
    const Failure failure{Stage::Fork, errno};
    if (fds[0] >= 0)
      close(fds[0]);
    if (fds[1] >= 0)
      close(fds[1]);
    return failure;
  }

  const pid_t child = fork();
  if (child < 0) {
    const Failure failure{Stage::Fork, errno};
    close(fds[0]);
    close(fds[1]);
    return failure;
  }
  if (child == 0) {
    const int report = fds[1];
    close(fds[0]);
    if (setsid() < 0)
      Fail(report, Stage::Setsid);
    const pid_t program = fork();
    if (program < 0)
      Fail(report, Stage::Fork);
    if (program > 0)
      _exit(0);

    // Nothing of our signal state or our descriptors beyond the standard ones goes along.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
      sigaction(sig, &dfl, nullptr);
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0)
      Fail(report, Stage::Stdin);
    if (null != STDIN_FILENO) {
      if (dup2(null, STDIN_FILENO) < 0)
        Fail(report, Stage::Stdin);
      close(null);
    }
#ifdef CLOSE_RANGE_CLOEXEC
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
      for (int fd = STDERR_FILENO + 1; fd <= lastFd; ++fd)
        if (fd != report)
          fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (chdir(folder.c_str()) != 0)
      Fail(report, Stage::Folder);
    setrlimit(RLIMIT_NOFILE, &startLimit);
    execve(argv[0], argv.data(), environ);
    Fail(report, Stage::Exec);
  }

  close(fds[1]);
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Failure failure{};
  ssize_t got;
  do
    got = read(fds[0], &failure, sizeof failure);
  while (got < 0 && errno == EINTR);
  close(fds[0]);
  // End of file: the program's copy closed on exec, the child's on its exit.
  if (got == static_cast<ssize_t>(sizeof failure))
    return failure;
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
