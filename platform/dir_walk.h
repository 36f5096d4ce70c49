// A folder search relative to an open folder: the entries of one folder, and single names
// looked up in it, without building and resolving a full path for every entry. Entries are
// found by the attribute rules of FindFirst (find.h). Links: the search finds a link to a file
// as that file, with its time, and passes over links to folders, dangling links and entries
// that are neither files nor folders (pipes, devices); a lookup finds whatever stands there.
// posix/dir_walk.cpp and win32/dir_walk.cpp; the read-ahead's scheduling is read_ahead.h.
//
// Failure: nothing throws; a folder that cannot be read finds nothing and a name that cannot be
// looked up is not found, as a failed FindFirst.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/find.h"
#include "platform/text.h"

namespace sys {

struct TFolderEntry {
  UString Name;
  int Attr = 0;      // faDirectory, faHidden, faReadOnly
  uint64_t Time = 0; // last-write time, 100-ns ticks since 1601 UTC; may be 0 for a folder
};

// Reads the folders of a tree ahead of a depth-first walk over it, on worker threads
// (read_ahead.h), so that the walk seldom waits for the file system: a search made with it
// takes the listing read ahead for its folder. The walk finds the same entries in the same
// order as without it.
class TFolderReadAhead {
public:
  TFolderReadAhead();
  ~TFolderReadAhead();
  TFolderReadAhead(const TFolderReadAhead&) = delete;
  TFolderReadAhead& operator=(const TFolderReadAhead&) = delete;

  // Whether reading several folders at a time paid off on this file system; true until the
  // reads so far have shown otherwise.
  bool SideBySide() const;

  struct Impl;

private:
  friend class TFolderSearch;
  std::unique_ptr<Impl> impl_;
};

class TFolderSearch {
public:
  // Opens the folder `path`. A folder that cannot be opened (missing, no access, no folder)
  // finds nothing, as a failed FindFirst. With `readAhead`, a walk that passes the same one to
  // the searches of all its folders has them read ahead.
  explicit TFolderSearch(const UString& path, TFolderReadAhead* readAhead = nullptr);
  ~TFolderSearch();
  TFolderSearch(const TFolderSearch&) = delete;
  TFolderSearch& operator=(const TFolderSearch&) = delete;

  bool Opened() const;
  // The next entry of the folder in the system's order, as FindFirst(path + "*", attr) and
  // FindNext give them: entries with the hidden, system or directory attribute are passed
  // over unless `attr` includes it. Links to folders are passed over, so a walk ends on any
  // tree. On Windows, of names that differ only in letter case the first in ordinal order is
  // found, as FindFirst finds it. False at the end, or when the folder cannot be read.
  bool FindNext(int attr, TFolderEntry& entry);
  // One name of the folder looked up as FindFirst(path + name, faAnyFile) does: whatever
  // stands there counts, a folder too. Fills Attr and Time; Name stays as it was.
  bool Find(std::u16string_view name, TFolderEntry& entry);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace sys
