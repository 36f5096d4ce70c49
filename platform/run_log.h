// The administrator's log of a run ("LOGFILE" of the action file): UTF-8 lines, each with the
// local date and time in front, appended one write per line, so that several workstations can
// share a file. Off until opened; a log that cannot be opened or written is off without a word
// and never stops the run. LogFile is posix/run_log.cpp and win32/run_log.cpp, the rest
// portable (run_log.cpp); nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace sys {

// Past this size the next run starts a new log and keeps the old one beside it.
constexpr uint64_t kRunLogLimit = uint64_t(4) << 20;

// The file itself, one side per platform.
class LogFile {
public:
  // Opened for appending, made when missing; a file past `limit` is first renamed to its
  // name with ".old" added, replacing an older one. Null when it cannot be opened.
  static std::unique_ptr<LogFile> Open(const UString& path, uint64_t limit);
  explicit LogFile(intptr_t handle) : handle_(handle) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  // One write at the end of the file, from any thread; a failure is ignored.
  void Append(std::string_view bytes);

private:
  intptr_t handle_;
};

class TRunLog {
public:
  void Open(const UString& path);
  bool Active() const { return file_ != nullptr; }
  // "YYYY-MM-DD HH:MM:SS text", line breaks in the text made blanks. Safe from any thread
  // once opened.
  void Write(std::u16string_view text);

private:
  std::unique_ptr<LogFile> file_;
  // Appends of one process's threads go one after the other: not every system keeps an
  // append to a file whole against another of the same process (Wine does not).
  std::mutex mutex_;
};

// The local date and time now, "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText();
// The name of the user the program runs as (on Linux its number when it has no name).
UString UserName();

} // namespace sys
