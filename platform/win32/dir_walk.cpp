// dir_walk.h on Windows.
//
// Folder search over FindFirstFileExW and FindNextFileW (basic information, large fetches), and
// name lookups over GetFileAttributesExW, which gives what FindFirstFileW on the exact name
// gives (the entry itself, a link as the link) without opening a search.
//
// Of names that differ only in letter case the first in ordinal order is found
// (letter_case.h).
//
// Links: a link to a folder (a symbolic link or a junction) is passed over by the search, so a
// walk ends on any tree; a link to a file is found with the time of the file it names, which
// is the time a copy through it gives the copy, and passed over when it names nothing.
//
// The first FindNext reads the whole folder into memory. With a read-ahead (read_ahead.h),
// worker threads read the folders of the walk before it comes to them, and the search takes
// the listing they made: each folder read waits for the file system (a share, or Wine's stat of
// every entry), and several in flight overlap the waits.
#include "platform/dir_walk.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/dir_walk_seam.h"
#include "platform/folder_listing.h"
#include "platform/read_ahead.h"
#include "platform/win32/file_time.h"
#include "platform/win32/letter_case.h"
#include "platform/win32/wide_path.h"

namespace sys {

std::atomic<size_t> dir_walk_seam::foldersRead{0};

namespace {

struct Listing {
  struct Entry {
    std::wstring name;
    int attr;
    uint64_t time;
  };
  std::vector<Entry> entries;
};

bool IsLink(const WIN32_FIND_DATAW& d) {
  return (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         IsReparseTagNameSurrogate(d.dwReserved0);
}

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The last-write time of the file a link names.
bool LinkTargetTime(const std::wstring& path, uint64_t& time) {
  HANDLE h = CreateFileW(WPath(path), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  FILETIME written;
  const bool ok = GetFileTime(h, nullptr, nullptr, &written) != 0;
  CloseHandle(h);
  if (ok)
    time = Ticks(written);
  return ok;
}

// `folder` ends with a delimiter. Entries that `attr` passes over are left out; a later
// FindNext can narrow the search but not widen it, as FindNext keeps the attributes given to
// FindFirst. False when the folder could not be read.
bool ReadFolder(const std::wstring& folder, int attr, Listing& out) {
  dir_walk_seam::foldersRead.fetch_add(1, std::memory_order_relaxed);
  WIN32_FIND_DATAW d;
  const HANDLE find = FindFirstFileExW(WPath(folder + L"*"), FindExInfoBasic, &d,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty drive's root
  const DWORD exclude = ~static_cast<DWORD>(attr) & (faHidden | faSysFile | faDirectory);
  do {
    if (d.dwFileAttributes & exclude)
      continue;
    uint64_t time = Ticks(d.ftLastWriteTime);
    if (IsLink(d) && ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                      !LinkTargetTime(folder + d.cFileName, time)))
      continue;
    out.entries.push_back({d.cFileName, static_cast<int>(d.dwFileAttributes & faAnyFile), time});
  } while (FindNextFileW(find, &d));
  ::FindClose(find);
  KeepFirstOfEachCase(out.entries,
                      [](const Listing::Entry& e) -> const std::wstring& { return e.name; });
  return true;
}

struct PathReader {
  using Path = std::wstring;
  using Listing = sys::Listing;
  static bool Read(const std::wstring& folder, int attr, Listing& out) {
    return ReadFolder(folder, attr, out);
  }
  static size_t Entries(const Listing& listing) { return listing.entries.size(); }
  static void Subfolders(const std::wstring& folder, const Listing& listing,
                         std::vector<std::wstring>& out) {
    for (const Listing::Entry& e : listing.entries)
      if ((e.attr & faDirectory) && !IsDotEntry(e.name.c_str()))
        out.push_back(folder + e.name + L'\\');
  }
};

} // namespace

struct TFolderReadAhead::Impl : TReadAheadQueue<PathReader> {};

TFolderReadAhead::TFolderReadAhead() : impl_(std::make_unique<Impl>()) {}
TFolderReadAhead::~TFolderReadAhead() = default;

bool TFolderReadAhead::SideBySide() const {
  return impl_->SideBySide();
}

struct TFolderSearch::Impl {
  std::wstring path; // with a trailing delimiter
  bool empty = false;
  bool listed = false;
  TFolderReadAhead* readAhead = nullptr;
  Listing listing;
  size_t next = 0;
};

TFolderSearch::TFolderSearch(const UString& path, TFolderReadAhead* readAhead)
    : impl_(std::make_unique<Impl>()) {
  impl_->empty = path.empty();
  if (path.empty())
    return;
  impl_->path = WString(path);
  const wchar_t last = impl_->path.back();
  if (last != L'\\' && last != L'/' && last != L':')
    impl_->path += L'\\';
  impl_->readAhead = readAhead;
}

TFolderSearch::~TFolderSearch() = default;

// Asked of the system only when asked for: a walk and the lookups find a missing folder empty
// without it.
bool TFolderSearch::Opened() const {
  if (impl_->empty)
    return false;
  const DWORD attr = GetFileAttributesW(WPath(impl_->path));
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool TFolderSearch::FindNext(int attr, TFolderEntry& entry) {
  Impl& h = *impl_;
  if (h.empty)
    return false;
  if (!h.listed) {
    h.listed = true;
    TFolderReadAhead::Impl* ahead = h.readAhead ? h.readAhead->impl_.get() : nullptr;
    if (!ahead || !ahead->Take(h.path, attr, h.listing)) {
      if (ReadFolder(h.path, attr, h.listing) && ahead)
        ahead->Read(h.path, attr, h.listing);
    }
  }
  return NextListedEntry(h.listing, h.next, attr, entry,
                         [](const Listing::Entry& e) { return U(e.name.c_str(), e.name.size()); });
}

bool TFolderSearch::Find(std::u16string_view name, TFolderEntry& entry) {
  if (impl_->empty || name.empty() || name.find_first_of(u"\\/*?") != name.npos)
    return false;
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(WPath(impl_->path + WString(name)), GetFileExInfoStandard, &d))
    return false;
  entry.Attr = static_cast<int>(d.dwFileAttributes & faAnyFile);
  entry.Time = Ticks(d.ftLastWriteTime);
  return true;
}

} // namespace sys
