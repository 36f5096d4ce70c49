// The step of TFolderSearch::FindNext that both systems share: a folder's listing, read into
// memory at the first FindNext, gives its entries one by one, passing over those the search's
// attributes exclude. Portable; throws nothing beyond what `nameOf` throws.
#pragma once

#include <cstddef>

#include "platform/dir_walk.h"

namespace sys {

// `listing.entries` hold `attr` and `time`; `nameOf(e)` gives an entry's name. At the end the
// listing is emptied, so its memory goes back at once, not when the search ends.
template <class Listing, class NameOf>
bool NextListedEntry(Listing& listing, size_t& next, int attr, TFolderEntry& entry, NameOf nameOf) {
  const int exclude = ~attr & (faHidden | faSysFile | faDirectory);
  while (next < listing.entries.size()) {
    const auto& e = listing.entries[next++];
    if (e.attr & exclude)
      continue;
    entry.Name = nameOf(e);
    entry.Attr = e.attr;
    entry.Time = e.time;
    return true;
  }
  listing = {};
  next = 0;
  return false;
}

} // namespace sys
