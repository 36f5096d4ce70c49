#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/process_start.h"
#include "platform/window_system.h"

namespace fs = std::filesystem;

namespace {

// Records how it was started into $KV_SHELL_RECORD, written whole by a rename so a reader never
// sees half of it. With "sleep" as its first argument it waits a second first.
constexpr const char* kRecorder = R"sh(#!/bin/sh
if [ "$1" = sleep ]; then sleep 1; fi
out="$KV_SHELL_RECORD"
{
  printf 'prog=%s\n' "$0"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'cwd=%s\n' "$(pwd -P)"
  printf 'ppid=%s\n' "$(LC_ALL=C sed 's/.*) //' /proc/$$/stat | cut -d' ' -f2)"
  printf 'sid=%s\n' "$(LC_ALL=C sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)"
  printf 'stdin=%s\n' "$(readlink /proc/$$/fd/0)"
  printf 'blocked=%s\n' "$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)"
  printf 'ignored=%s\n' "$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)"
  printf 'fd50=%s\n' "$(if [ -e /proc/$$/fd/50 ]; then echo open; else echo closed; fi)"
  printf 'nofile=%s\n' "$(ulimit -n)"
} > "$out.$$" && mv "$out.$$" "$out"
)sh";

struct Record {
  std::string prog;
  std::vector<std::string> args;
  std::string cwd, stdinPath, blocked, ignored, fd50, nofile;
  long ppid = 0, sid = 0;
};

sys::UString U(const std::string& s) {
  return sys::FromUtf8(s);
}

class ShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern);
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    record_ = root_ / "record";
    savedCwd_ = fs::current_path();
    const char* path = std::getenv("PATH");
    savedPath_ = path ? std::optional<std::string>(path) : std::nullopt;
    setenv("PATH", (bin_.native() + ":/usr/bin:/bin").c_str(), 1);
    setenv("KV_SHELL_RECORD", record_.c_str(), 1);
    Script(bin_ / "xdg-open");
    Script(bin_ / "lp");
  }

  void TearDown() override {
    fs::current_path(savedCwd_);
    if (savedPath_)
      setenv("PATH", savedPath_->c_str(), 1);
    else
      unsetenv("PATH");
    unsetenv("KV_SHELL_RECORD");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void Write(const fs::path& p, const std::string& text, fs::perms perms) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, perms);
  }
  static void Script(const fs::path& p) { Write(p, kRecorder, fs::perms(0755)); }

  int Execute(const sys::UString& op, const sys::UString& file, const sys::UString& params,
              const sys::UString& dir) {
    return sys::NativeShell().Execute(nullptr, op, file, params, dir, 1);
  }

  // The started program's record, once it has written it; the file is removed for the next.
  std::optional<Record> Await(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(record_)) {
      if (std::chrono::steady_clock::now() > end)
        return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Record r;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "prog")
        r.prog = value;
      else if (key == "arg")
        r.args.push_back(value);
      else if (key == "cwd")
        r.cwd = value;
      else if (key == "ppid")
        r.ppid = std::stol(value);
      else if (key == "sid")
        r.sid = std::stol(value);
      else if (key == "stdin")
        r.stdinPath = value;
      else if (key == "blocked")
        r.blocked = value;
      else if (key == "ignored")
        r.ignored = value;
      else if (key == "fd50")
        r.fd50 = value;
      else if (key == "nofile")
        r.nofile = value;
    }
    fs::remove(record_);
    return r;
  }

  // Nothing was started: no record shows up within a while.
  bool NothingStarted() { return !Await(std::chrono::milliseconds(300)); }

  fs::path root_, bin_, record_, savedCwd_;
  std::optional<std::string> savedPath_;
};

TEST_F(ShellTest, StartsAnExecutableDirectlyWithItsParametersSplit) {
  const fs::path prog = root_ / "app" / "tool";
  Script(prog);
  struct Case {
    std::u16string_view params;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {u"", {}},
      {u"\"a b\" c", {"a b", "c"}},
      {u"  one\ttwo  ", {"one", "two"}},
      {u"pre\"fix mid\"post last", {"prefix midpost", "last"}},
      {u"\"unclosed to the end", {"unclosed to the end"}},
      // Nothing reaches a shell: its characters are plain text.
      {u"$HOME;echo `id` >x|y *", {"$HOME;echo", "`id`", ">x|y", "*"}},
  };
  fs::current_path(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(sys::ToUtf8(c.params));
    EXPECT_GT(Execute(u"open", U(prog.native()), sys::UString(c.params), u""), 32);
    const std::optional<Record> r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->prog, prog.native()); // not xdg-open
    EXPECT_EQ(r->args, c.args);
    EXPECT_EQ(r->cwd, root_.native()); // no folder given: ours
  }
  // An empty verb opens too.
  EXPECT_GT(Execute(u"", U(prog.native()), u"x", u""), 32);
  std::optional<Record> r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, prog.native());
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(ShellTest, RelativeNameIsLookedForInTheFolderThenOnPath) {
  const fs::path work = root_ / "work";
  Script(work / "tool");
  Script(root_ / "here" / "local");
  Script(bin_ / "onpath");

  // In the given folder, which becomes the working folder; also when given relatively.
  fs::current_path(root_);
  for (const sys::UString& dir :
       {U(work.native()), sys::UString(u"work"), U((work / "").native())}) {
    SCOPED_TRACE(sys::ToUtf8(dir));
    EXPECT_GT(Execute(u"open", u"tool", u"p", dir), 32);
    std::optional<Record> r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->prog, (work / "tool").native());
    EXPECT_EQ(r->args, std::vector<std::string>{"p"});
    EXPECT_EQ(r->cwd, work.native());
  }

  // Without a folder, in the current one.
  fs::current_path(root_ / "here");
  EXPECT_GT(Execute(u"open", u"local", u"", u""), 32);
  std::optional<Record> r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, (root_ / "here" / "local").native());
  // With a folder, the current one is not searched.
  EXPECT_EQ(Execute(u"open", u"local", u"", U(work.native())), 2);
  EXPECT_TRUE(NothingStarted());

  // On PATH, started in the given folder.
  EXPECT_GT(Execute(u"open", u"onpath", u"q", U(work.native())), 32);
  r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, (bin_ / "onpath").native());
  EXPECT_EQ(r->cwd, work.native());

  // A name with a "/" is never looked up on PATH.
  fs::create_directories(work / "sub");
  EXPECT_EQ(Execute(u"open", u"sub/onpath", u"", U(work.native())), 2);
  EXPECT_EQ(Execute(u"open", u"./onpath", u"", U(work.native())), 2);
  EXPECT_EQ(Execute(u"open", u"nosuch/onpath", u"", U(work.native())), 3);
  EXPECT_TRUE(NothingStarted());
}

TEST_F(ShellTest, NothingStartsWithoutFolderOrFile) {
  Script(root_ / "tool");
  Write(root_ / "plain", "x", fs::perms(0644));
  const sys::UString tool = U((root_ / "tool").native());
  EXPECT_EQ(Execute(u"open", tool, u"", U((root_ / "missing").native())), 3);
  EXPECT_EQ(Execute(u"open", tool, u"", U((root_ / "plain").native())), 3); // a file, no folder
  EXPECT_EQ(Execute(u"open", U((root_ / "missing").native()), u"", u""), 2);
  EXPECT_EQ(Execute(u"open", u"", u"", u""), 2);
  EXPECT_EQ(Execute(u"open", u"no-such-program-kv", u"", u""), 2);
  EXPECT_TRUE(NothingStarted());
}

TEST_F(ShellTest, DocumentsFoldersAndUrlsGoToXdgOpen) {
  const fs::path xdg = bin_ / "xdg-open";
  Write(root_ / "docs" / "notes.txt", "text", fs::perms(0644));
  // Marked executable but no program, as on shares that mark every file so.
  Write(root_ / "docs" / "marked.txt", "just text\n", fs::perms(0755));
  fs::create_directories(root_ / "docs" / "folder");
  struct Case {
    sys::UString file;
    std::string expected;
  };
  const Case cases[] = {
      {u"notes.txt", (root_ / "docs" / "notes.txt").native()},
      {u"marked.txt", (root_ / "docs" / "marked.txt").native()},
      {u"folder", (root_ / "docs" / "folder").native()},
      {u"https://example.org/a?b=c d", "https://example.org/a?b=c d"},
      {u"mailto:someone@example.org", "mailto:someone@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sys::ToUtf8(c.file));
    EXPECT_GT(Execute(u"open", c.file, u"ignored params", U((root_ / "docs").native())), 32);
    const std::optional<Record> r = Await();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->prog, xdg.native());
    EXPECT_EQ(r->args, std::vector<std::string>{c.expected});
    EXPECT_EQ(r->cwd, (root_ / "docs").native());
  }

  // Without xdg-open nothing starts.
  fs::remove(xdg);
  EXPECT_EQ(Execute(u"open", u"notes.txt", u"", U((root_ / "docs").native())), 31);
  EXPECT_TRUE(NothingStarted());
}

TEST_F(ShellTest, ExplorePrintAndOtherVerbs) {
  const fs::path docs = root_ / "docs";
  Write(docs / "report.txt", "text", fs::perms(0644));
  Script(docs / "tool");
  const sys::UString dir = U(docs.native());

  EXPECT_GT(Execute(u"explore", U(docs.native()), u"", u""), 32);
  std::optional<Record> r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, (bin_ / "xdg-open").native());
  EXPECT_EQ(r->args, std::vector<std::string>{docs.native()});

  // Verbs are matched without regard to case.
  EXPECT_GT(Execute(u"Print", u"report.txt", u"", dir), 32);
  r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, (bin_ / "lp").native());
  EXPECT_EQ(r->args, std::vector<std::string>{(docs / "report.txt").native()});
  EXPECT_GT(Execute(u"OPEN", u"tool", u"", dir), 32);
  r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, (docs / "tool").native());

  EXPECT_EQ(Execute(u"explore", u"report.txt", u"", dir), 31);  // no folder
  EXPECT_EQ(Execute(u"print", U(docs.native()), u"", u""), 31); // no file
  for (const char16_t* verb : {u"edit", u"runas", u"properties", u" open", u"opennew"})
    EXPECT_EQ(Execute(verb, u"tool", u"", dir), 31) << sys::ToUtf8(verb);
  fs::remove(bin_ / "lp");
  EXPECT_EQ(Execute(u"print", u"report.txt", u"", dir), 31);
  EXPECT_TRUE(NothingStarted());
}

TEST_F(ShellTest, ProgramRunsDetachedAndOutlivesTheStarter) {
  const fs::path prog = root_ / "tool";
  Script(prog);
  // The starter is a child process that ends right after the start.
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    const int rc =
        sys::NativeShell().Execute(nullptr, u"open", U(prog.native()), u"sleep x", u"", 1);
    _exit(rc > 32 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The starter is gone before the program has written anything.
  EXPECT_FALSE(fs::exists(record_));

  std::optional<Record> r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->args, (std::vector<std::string>{"sleep", "x"}));
  EXPECT_NE(r->sid, getsid(0));
  EXPECT_NE(r->ppid, starter);
  EXPECT_EQ(r->stdinPath, "/dev/null");

  // Started here, the program is not our child, and no child of ours is left over.
  EXPECT_GT(Execute(u"open", U(prog.native()), u"", u""), 32);
  r = Await();
  ASSERT_TRUE(r);
  EXPECT_NE(r->ppid, getpid());
  EXPECT_NE(r->sid, getsid(0));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The program starts as from a login: no signal blocked or ignored, no descriptor of ours beyond
// the standard ones, and the open-file limit we were started with, not the one raised for us.
TEST_F(ShellTest, ProgramGetsNoSignalStateOrDescriptorOfOursAndTheStartLimit) {
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  ASSERT_GT(was.rlim_max, 200u);
  struct rlimit low = was;
  low.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  sys::TakeProcessStart(); // takes 200 as the start and raises it
  sigset_t usr1, mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);
  const auto ignored = signal(SIGUSR2, SIG_IGN);
  const int open = dup2(STDERR_FILENO, 50); // no close-on-exec

  const fs::path prog = root_ / "tool";
  Script(prog);
  EXPECT_GT(Execute(u"open", U(prog.native()), u"", u""), 32);
  std::optional<Record> r = Await();

  close(open);
  signal(SIGUSR2, ignored);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->blocked, "0000000000000000");
  EXPECT_EQ(r->ignored, "0000000000000000");
  EXPECT_EQ(r->fd50, "closed");
  EXPECT_EQ(r->nofile, "200");
  // Still raised here, and as it was before this test after it.
  struct rlimit now;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, was.rlim_max);
  setrlimit(RLIMIT_NOFILE, &was);
}

TEST_F(ShellTest, NamesWithBlanksCyrillicAndNonUtf8Bytes) {
  const fs::path folder = root_ / "папка с пробелом";
  const fs::path prog = folder / "мой инструмент";
  Script(prog);
  EXPECT_GT(Execute(u"open", u"мой инструмент", u"\"аргумент с пробелом\" ещё", U(folder.native())),
            32);
  std::optional<Record> r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, prog.native());
  EXPECT_EQ(r->args, (std::vector<std::string>{"аргумент с пробелом", "ещё"}));
  EXPECT_EQ(r->cwd, folder.native());

  // A name that is no UTF-8 reaches the system as its own bytes.
  const fs::path odd = root_ / std::string("odd\xff name");
  Script(odd);
  EXPECT_GT(Execute(u"open", u"odd\xDCFF name", u"", U(root_.native())), 32);
  r = Await();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->prog, odd.native());
}

} // namespace
