// ParamStr(0) on Linux: the program's own path as it was started.
#pragma once

#include <optional>
#include <string>

namespace sys {

struct SelfPathQuery {
  std::string argv0;
  std::optional<std::string> path; // $PATH; the system's default search path when unset
  std::string cwd;                 // the current folder, absolute
  std::string selfExe = "/proc/self/exe";
};

// argv[0] made absolute, looked up on PATH when it has no "/", with its folder resolved but
// not its last component, so a link named "upd" keeps its own name (and "upd.ini" beside it
// is the settings file). When argv[0] names no file, or another file than the one running,
// the target of selfExe stands in.
std::string ResolveSelfPath(const SelfPathQuery& query);

} // namespace sys
