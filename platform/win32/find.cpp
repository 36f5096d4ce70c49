// find.h on Windows: file search over FindFirstFileW and FindNextFileW, which also match the
// short 8.3 names. FindFirst reads all that matches at once, so that of names that differ only
// in letter case the same one is found every time (letter_case.h).
#include "platform/find.h"

#include <string>
#include <vector>

#include "platform/win32/file_time.h"
#include "platform/win32/letter_case.h"
#include "platform/win32/wide_path.h"

namespace sys {

struct TSearchRec::Handle {
  struct Entry {
    std::wstring name;
    int attr;
    uint64_t time;
    int64_t size;
  };
  std::vector<Entry> entries;
  size_t next = 0;
  int end = ERROR_NO_MORE_FILES; // what FindNext gives after the last entry
};

namespace {

constexpr int kSpecial = faHidden | faSysFile | faDirectory;

} // namespace

int FindFirst(const UString& pattern, int attr, TSearchRec& rec) {
  rec.handle.reset();
  rec.ExcludeAttr = ~attr & kSpecial;
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileW(WPath(pattern), &data);
  if (h == INVALID_HANDLE_VALUE)
    return static_cast<int>(GetLastError());
  auto found = std::make_shared<TSearchRec::Handle>();
  do {
    // What the search's attributes exclude is passed over.
    if (static_cast<int>(data.dwFileAttributes) & rec.ExcludeAttr)
      continue;
    found->entries.push_back({data.cFileName, static_cast<int>(data.dwFileAttributes),
                              Ticks(data.ftLastWriteTime),
                              static_cast<int64_t>(Join(data.nFileSizeHigh, data.nFileSizeLow))});
  } while (FindNextFileW(h, &data));
  found->end = static_cast<int>(GetLastError());
  ::FindClose(h);
  KeepFirstOfEachCase(
      found->entries,
      [](const TSearchRec::Handle::Entry& e) -> const std::wstring& { return e.name; });
  rec.handle = std::move(found);
  const int result = FindNext(rec);
  if (result != 0)
    rec.handle.reset();
  return result;
}

int FindNext(TSearchRec& rec) {
  if (!rec.handle)
    return static_cast<int>(ERROR_NO_MORE_FILES);
  TSearchRec::Handle& h = *rec.handle;
  if (h.next == h.entries.size())
    return h.end;
  const TSearchRec::Handle::Entry& e = h.entries[h.next++];
  rec.Name = U(e.name.c_str(), e.name.size());
  rec.Attr = e.attr;
  rec.Time = e.time;
  rec.Size = e.size;
  return 0;
}

void FindClose(TSearchRec& rec) {
  rec.handle.reset();
}

} // namespace sys
