// File search with wildcards, as FindFirst, FindNext and FindClose give it:
// posix/find.cpp and win32/find.cpp.
//
// Failure: FindFirst and FindNext return 0 for an entry found, else the system's error code
// (errno on Linux, GetLastError on Windows); they throw nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/text.h"

namespace sys {

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x1FF;

struct TSearchRec {
  UString Name;
  int Attr = 0;
  uint64_t Time = 0; // last-write time, 100-ns ticks since 1601 UTC
  int64_t Size = 0;
  struct Handle;
  std::shared_ptr<Handle> handle;
  int ExcludeAttr = 0;
};

// 0 when an entry was found. Entries with the hidden, system or directory attribute are passed
// over unless `attr` includes it. The last element of `pattern` may hold "*" and "?". On Windows,
// of names that differ only in letter case (a case-sensitive server) the first in ordinal order
// is found and the others are passed over.
// Non-zero when nothing (more) matches: ENOENT on Linux (also for an empty mask and a path
// holding a NUL), ERROR_FILE_NOT_FOUND or ERROR_NO_MORE_FILES on Windows; other codes when the
// folder cannot be read (EACCES, ENOTDIR, ERROR_PATH_NOT_FOUND ...). `rec` then holds no search.
int FindFirst(const UString& pattern, int attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
// Never fails; a record without a search is left as it is.
void FindClose(TSearchRec& rec);

} // namespace sys
