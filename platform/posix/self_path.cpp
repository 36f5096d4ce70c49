#include "platform/posix/self_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace sys {

namespace {

std::string Absolute(const std::string& path, const std::string& cwd) {
  if (!path.empty() && path[0] == '/')
    return path;
  if (cwd.empty() || cwd == "/")
    return "/" + path;
  return cwd + "/" + path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Searches PATH as execvp does: an empty entry is the current folder. The launch's search
// (shell.cpp) passes over empty entries instead, since it has looked in the folder first.
std::string FindOnPath(const std::string& name, const SelfPathQuery& q) {
  std::string_view search = q.path ? std::string_view(*q.path) : "/bin:/usr/bin";
  while (true) {
    size_t colon = search.find(':');
    std::string dir(search.substr(0, colon));
    std::string candidate = Absolute((dir.empty() ? std::string(".") : dir) + "/" + name, q.cwd);
    if (IsExecutableFile(candidate))
      return candidate;
    if (colon == std::string_view::npos)
      return {};
    search.remove_prefix(colon + 1);
  }
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

std::string LinkTarget(const std::string& link) {
  std::string buffer(256, '\0');
  while (true) {
    ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0)
      return {};
    if (static_cast<size_t>(n) < buffer.size())
      return buffer.substr(0, static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// The candidate must be the running program itself (through any links), else argv[0] was
// made up by whoever started us.
bool IsRunningProgram(const std::string& candidate, const std::string& selfExe) {
  struct stat self, other;
  if (stat(selfExe.c_str(), &self) != 0)
    return true; // no /proc: nothing to compare with
  return stat(candidate.c_str(), &other) == 0 && self.st_dev == other.st_dev &&
         self.st_ino == other.st_ino;
}

std::string Resolve(const SelfPathQuery& q) {
  const std::string& argv0 = q.argv0;
  if (argv0.empty())
    return {};
  std::string candidate =
      argv0.find('/') != std::string::npos ? Absolute(argv0, q.cwd) : FindOnPath(argv0, q);
  if (candidate.empty())
    return {};
  size_t slash = candidate.rfind('/');
  std::string name = candidate.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return {};
  std::string folder = RealPath(slash == 0 ? std::string("/") : candidate.substr(0, slash));
  if (folder.empty() || !IsRunningProgram(candidate, q.selfExe))
    return {};
  return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

std::string ResolveSelfPath(const SelfPathQuery& query) {
  std::string resolved = Resolve(query);
  if (!resolved.empty())
    return resolved;
  std::string target = LinkTarget(query.selfExe);
  if (!target.empty())
    return target;
  return query.argv0.empty() ? std::string() : Absolute(query.argv0, query.cwd);
}

} // namespace sys
