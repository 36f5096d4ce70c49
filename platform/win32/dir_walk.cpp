// Folder search over FindFirstFileExW and FindNextFileW. Windows looks names up by path, so a
// lookup is FindFirstFileW on the folder's path and the name, as FindFirst would do it.
//
// Links: a link to a folder (a symbolic link or a junction) is passed over by the search, so a
// walk ends on any tree; a link to a file is found with the time of the file it names, which
// is the time a copy through it gives the copy, and passed over when it names nothing.
#include "platform/dir_walk.h"

#include <windows.h>

#include <string>

namespace sys {

struct TFolderSearch::Impl {
  std::wstring path; // with a trailing delimiter
  bool opened = false;
  bool listed = false;
  HANDLE find = INVALID_HANDLE_VALUE;
};

namespace {

std::wstring Wide(std::u16string_view s) {
  return std::wstring(s.begin(), s.end());
}

uint64_t FileTime(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool IsLink(const WIN32_FIND_DATAW& d) {
  return (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         IsReparseTagNameSurrogate(d.dwReserved0);
}

// The last-write time of the file a link names.
bool LinkTargetTime(const std::wstring& path, uint64_t& time) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  FILETIME written;
  const bool ok = GetFileTime(h, nullptr, nullptr, &written) != 0;
  CloseHandle(h);
  if (ok)
    time = FileTime(written);
  return ok;
}

void Fill(const WIN32_FIND_DATAW& d, TFolderEntry& entry) {
  entry.Attr = static_cast<int>(d.dwFileAttributes & faAnyFile);
  entry.Time = FileTime(d.ftLastWriteTime);
}

} // namespace

// A listing comes with the times of its entries in one call, also from a share, so a walk
// gains little from reading folders ahead.
struct TFolderReadAhead::Impl {};

TFolderReadAhead::TFolderReadAhead() = default;
TFolderReadAhead::~TFolderReadAhead() = default;

TFolderSearch::TFolderSearch(const UString& path, TFolderReadAhead*)
    : impl_(std::make_unique<Impl>()) {
  if (path.empty())
    return;
  impl_->path = Wide(path);
  const DWORD attr = GetFileAttributesW(impl_->path.c_str());
  impl_->opened = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
  const wchar_t last = impl_->path.back();
  if (last != L'\\' && last != L'/' && last != L':')
    impl_->path += L'\\';
}

TFolderSearch::~TFolderSearch() {
  if (impl_->find != INVALID_HANDLE_VALUE)
    ::FindClose(impl_->find);
}

bool TFolderSearch::Opened() const {
  return impl_->opened;
}

bool TFolderSearch::FindNext(int attr, TFolderEntry& entry) {
  Impl& h = *impl_;
  WIN32_FIND_DATAW d;
  if (h.find == INVALID_HANDLE_VALUE) {
    if (h.listed || !h.opened)
      return false;
    h.listed = true;
    h.find = FindFirstFileExW((h.path + L"*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h.find == INVALID_HANDLE_VALUE)
      return false;
  } else if (!FindNextFileW(h.find, &d)) {
    return false;
  }
  const DWORD exclude = ~static_cast<DWORD>(attr) & (faHidden | faSysFile | faDirectory);
  for (;;) {
    if ((d.dwFileAttributes & exclude) == 0) {
      const bool folder = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      uint64_t linked = 0;
      if (!IsLink(d) || (!folder && LinkTargetTime(h.path + d.cFileName, linked))) {
        entry.Name = UString(reinterpret_cast<const char16_t*>(d.cFileName));
        Fill(d, entry);
        if (IsLink(d))
          entry.Time = linked;
        return true;
      }
    }
    if (!FindNextFileW(h.find, &d))
      return false;
  }
}

bool TFolderSearch::Find(std::u16string_view name, TFolderEntry& entry) {
  if (!impl_->opened || name.empty() || name.find_first_of(u"\\/*?") != name.npos)
    return false;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((impl_->path + Wide(name)).c_str(), &d);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  ::FindClose(h);
  Fill(d, entry);
  return true;
}

} // namespace sys
