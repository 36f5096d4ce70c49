// A walk over a tree as the mirroring makes it, for the folder search's tests.
#pragma once

#include <vector>

#include "platform/dir_walk.h"
#include "platform/files.h"

namespace sys::testing {

// Each folder's search stays open while the walk goes down from it; every file found is added
// to `found` as its path below the root, in the walk's order. Subfolders are named with the
// system's delimiter, as the mirroring names them. With `readAhead`, the folders are
// read ahead of the walk.
inline void Walk(const UString& root, const UString& sub, std::vector<UString>& found,
                 TFolderReadAhead* readAhead = nullptr) {
  TFolderSearch search(root + sub, readAhead);
  TFolderEntry e;
  while (search.FindNext(faDirectory, e)) {
    if (e.Name == u"." || e.Name == u"..")
      continue;
    if (e.Attr & faDirectory)
      Walk(root, sub + e.Name + PathDelim, found, readAhead);
    else
      found.push_back(sub + e.Name);
  }
}

} // namespace sys::testing
