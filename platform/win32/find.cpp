// find.h on Windows: file search over FindFirstFileW and FindNextFileW, which also match the
// short 8.3 names.
#include "platform/find.h"

#include "platform/win32/wide_path.h"

namespace sys {

struct TSearchRec::Handle {
  HANDLE find;
  explicit Handle(HANDLE h) : find(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { ::FindClose(find); }
};

namespace {

constexpr int kSpecial = faHidden | faSysFile | faDirectory;

// Passes over what the search's attributes exclude, then fills `rec` from the entry.
int Matching(TSearchRec& rec, WIN32_FIND_DATAW& data) {
  while (static_cast<int>(data.dwFileAttributes) & rec.ExcludeAttr) {
    if (!FindNextFileW(rec.handle->find, &data))
      return static_cast<int>(GetLastError());
  }
  rec.Name = U(data.cFileName);
  rec.Attr = static_cast<int>(data.dwFileAttributes);
  rec.Time = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
             data.ftLastWriteTime.dwLowDateTime;
  rec.Size =
      static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return 0;
}

} // namespace

int FindFirst(const UString& pattern, int attr, TSearchRec& rec) {
  rec.handle.reset();
  rec.ExcludeAttr = ~attr & kSpecial;
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileW(WPath(pattern), &data);
  if (h == INVALID_HANDLE_VALUE)
    return static_cast<int>(GetLastError());
  rec.handle = std::make_shared<TSearchRec::Handle>(h);
  const int result = Matching(rec, data);
  if (result != 0)
    rec.handle.reset();
  return result;
}

int FindNext(TSearchRec& rec) {
  if (!rec.handle)
    return static_cast<int>(ERROR_NO_MORE_FILES);
  WIN32_FIND_DATAW data;
  if (!FindNextFileW(rec.handle->find, &data))
    return static_cast<int>(GetLastError());
  return Matching(rec, data);
}

void FindClose(TSearchRec& rec) {
  rec.handle.reset();
}

} // namespace sys
