// Files, folders and paths, as the run-time library and the system give them:
// posix/files.cpp and win32/files.cpp.
//
// Failure: a question about the file system answers false, nullopt or an empty text and
// leaves its reason for LastErrorText; nothing throws except where a function says so.
// The rules of path strings (ExtractFileName ...) are portable: paths.h, which comes with this.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

namespace sys {

// "\" on Windows, "/" on Linux: the separator that paths and relative paths use.
extern const char16_t PathDelim;

// An existing entry that is no folder; links are followed.
bool FileExists(const UString& path);
bool DirectoryExists(const UString& path);
// Creates the folder and every missing folder above it; false when one cannot be made.
// Throws EInOutError ("Unable to create directory") for an empty path.
bool ForceDirectories(const UString& path);
// Whether the file system of `path` (or of the nearest folder above it that exists) keeps its
// files in memory only (tmpfs), so that a flush waits for no disk. False when it cannot tell.
bool InMemoryFileSystem(const UString& path);
// Makes the folder current; EInOutError with the system's message when it cannot.
void ChDir(const UString& path);
// Empty when the system cannot tell.
UString GetCurrentDir();

// Last-write time as 100-ns ticks since 1601-01-01 UTC (a Windows file time); links followed.
// nullopt when the path names nothing that can be looked at.
std::optional<uint64_t> FileWriteTime(const UString& path);
// The last-write time of an entry that FileExists finds, from one look-up; none otherwise.
std::optional<uint64_t> ExistingFileWriteTime(const UString& path);
// ExistingFileWriteTime of each of `paths`, asked together where their file system answers so
// at less cost than one look-up after another: paths all on shares read directly, for which
// one listing answers several names of a folder and the other names are looked up side by side,
// as widely as the server allows, which is told how many are to come. The requests begin in the
// order of the paths and only within `budget` of the first answer, so that what they find is
// still fresh when it is used; those not begun by then are left out (never the first). For any
// other paths, none is answered (`together` false): the caller looks them up as its own trial finds
// best.
struct TWriteTimeAhead {
  size_t index; // into `paths`
  std::optional<uint64_t> time;
  std::chrono::steady_clock::time_point asked; // when its request began
};
struct TWriteTimesAhead {
  bool together = false;
  std::vector<TWriteTimeAhead> times;
};
TWriteTimesAhead WriteTimesAhead(const std::vector<UString>& paths,
                                 std::chrono::steady_clock::duration budget);
// Sets the last-write time (used by tests and tools).
bool SetFileWriteTime(const UString& path, uint64_t fileTime);
// The file time in local time, converted with the current UTC offset; the time itself where
// the offset cannot be had.
uint64_t FileTimeToLocalFileTime(uint64_t fileTime);

// The system's message for the calling thread's last error (errno, GetLastError).
UString LastErrorText();

// The name of this computer for "[COMPUTERNAME]": at most 15 characters, empty on failure.
UString ComputerName();

} // namespace sys
