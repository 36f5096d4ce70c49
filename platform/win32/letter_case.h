// Names that Windows takes for one. A folder on a case-sensitive server can hold names that
// differ only in letter case ("Readme.TXT", "readme.txt"), of which Windows opens only one under
// any of them: copying each would put one over the other on every run. Of each such set in a
// folder's listing the first in ordinal order stays and the others are passed over, so that
// every run decides the same.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sys {

// The entries of one folder, each with `name(entry)` a std::wstring; the order of those kept
// stays as it was.
template <class Entry, class Name>
void KeepFirstOfEachCase(std::vector<Entry>& entries, Name name) {
  if (entries.size() < 2)
    return;
  // By a hash of the upper-cased name, so that only names that hash alike are compared.
  std::vector<std::pair<uint64_t, size_t>> hashed;
  hashed.reserve(entries.size());
  std::wstring upper;
  for (size_t i = 0; i < entries.size(); ++i) {
    upper = name(entries[i]);
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    uint64_t hash = 14695981039346656037u; // FNV-1a
    for (wchar_t c : upper)
      hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211u;
    hashed.emplace_back(hash, i);
  }
  std::sort(hashed.begin(), hashed.end());
  std::vector<bool> passedOver;
  for (size_t run = 0; run < hashed.size();) {
    size_t end = run + 1;
    while (end < hashed.size() && hashed[end].first == hashed[run].first)
      ++end;
    for (size_t a = run; a < end; ++a)
      for (size_t b = a + 1; b < end; ++b) {
        const std::wstring& x = name(entries[hashed[a].second]);
        const std::wstring& y = name(entries[hashed[b].second]);
        if (CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                 static_cast<int>(y.size()), TRUE) != CSTR_EQUAL)
          continue;
        if (passedOver.empty())
          passedOver.resize(entries.size());
        passedOver[x < y ? hashed[b].second : hashed[a].second] = true;
      }
    run = end;
  }
  if (passedOver.empty())
    return;
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!passedOver[i]) {
      if (kept != i)
        entries[kept] = std::move(entries[i]);
      ++kept;
    }
  entries.resize(kept);
}

} // namespace sys
