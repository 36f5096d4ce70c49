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
  // Opened for appending, made when missing, through no link of another user (as every write
  // of the program). A file past `limit` is first renamed to OldLogName, replacing an older
  // one; of several runs that find it so, one renames it and the others write to the new
  // file, so that no line is lost. Null when it cannot be opened.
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
  // "YYYY-MM-DD HH:MM:SS text", line breaks in the text made blanks and other control and
  // line-separating characters written as escapes (LogText). Safe from any thread once opened.
  void Write(std::u16string_view text);

private:
  std::unique_ptr<LogFile> file_;
  // Appends of one process's threads go one after the other: not every system keeps an
  // append to a file whole against another of the same process (Wine does not).
  std::mutex mutex_;
};

// A name of the log's own folder for it once past the limit: the name with ".old" added, where
// a name of `max` units (bytes on Linux, UTF-16 units on Windows) takes that; else the name
// cut at a character and a hash of the whole put in, so that two long names do not meet.
std::string OldLogName(std::string_view name, size_t max);
std::u16string OldLogName(std::u16string_view name, size_t max);

// The text as the log writes it, in UTF-8: a control character as \xHH (C0 and DEL) or \uHHHH
// (C1 such as NEL, U+2028, U+2029), a lone surrogate (on Linux a byte that is not UTF-8:
// \udcHH) as \uHHHH, all hex digits lowercase, so that a name can neither break a line nor
// forge one. A backslash stays as it is (Windows paths), except where what follows it would
// read as one of these escapes: there it is \x5c.
std::string LogText(std::u16string_view text);

// The local date and time now, "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText();
// The name of the user the program runs as (on Linux its number when it has no name).
UString UserName();

} // namespace sys
