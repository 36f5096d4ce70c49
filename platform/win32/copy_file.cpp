// copy_file.h on Windows: CopyFileReplacing through a temporary file and MoveFileExW.
//
// CopyFileW into a temporary file beside the destination, whose data is
// flushed before MoveFileExW puts it in the destination's place. A failed or interrupted copy
// leaves the old file whole, and no file carries the source's time without all of its data.
//
// A destination in use (a running program, a loaded library) cannot be replaced, but it can be
// renamed: it is set aside under a hidden name of ours beside it, the copy takes its name, and
// the program goes on with the file it has open. Should the copy not take the name, the old
// file gets it back. A set-aside file cannot be deleted while it is in use; the first copy of a
// later run into that folder removes it, with any temporary a killed copy left there. A file
// held open without sharing its deletion cannot be renamed either: it stays as it was.
#include "platform/copy_file.h"
#include "platform/copy_time.h"
#include "platform/files.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/win32/wide_path.h"

namespace sys {

namespace {

constexpr DWORD kLeftAlone = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;

// "~kv", the process id and a counter in 8 hexadecimal digits each, then ".tmp" for a copy
// being made or ".old" for a file set aside.
constexpr std::u16string_view kPrefix = u"~kv";
constexpr std::u16string_view kTemporary = u".tmp";
constexpr std::u16string_view kSetAside = u".old";
constexpr size_t kNameLength = 3 + 16 + 4;

UString Beside(const UString& destination, const UString& name) {
  const UString folder = ExtractFileDir(destination);
  if (folder.empty())
    return name;
  return folder.back() == u'\\' || folder.back() == u':' ? folder + name : folder + u'\\' + name;
}

UString OurName(const UString& destination, std::u16string_view kind) {
  static std::atomic<unsigned> counter{0};
  return Beside(destination, UString(kPrefix) + IntToHex(GetCurrentProcessId(), 8) +
                                 IntToHex(counter++, 8) + UString(kind));
}

bool IsHexDigits(std::u16string_view s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
      return false;
  return true;
}

// A name of ours from another process: this one's are in use by its own copies.
bool IsStale(std::u16string_view name) {
  if (name.size() != kNameLength || name.substr(0, 3) != kPrefix)
    return false;
  const std::u16string_view kind = name.substr(19);
  if ((kind != kTemporary && kind != kSetAside) || !IsHexDigits(name.substr(3, 16)))
    return false;
  return name.substr(3, 8) != IntToHex(GetCurrentProcessId(), 8);
}

void Discard(const UString& path) {
  SetFileAttributesW(WPath(path), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(WPath(path));
}

void RemoveStale(const UString& destination) {
  WIN32_FIND_DATAW d;
  const HANDLE find = FindFirstFileW(WPath(Beside(destination, UString(kPrefix) + u"*")), &d);
  if (find == INVALID_HANDLE_VALUE)
    return;
  do {
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      continue;
    const UString name = U(d.cFileName);
    if (!IsStale(name))
      continue;
    const UString path = Beside(destination, name);
    // A file still in use stays, hidden, for a later run.
    if (!DeleteFileW(WPath(path)) && (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      SetFileAttributesW(WPath(path), d.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      if (!DeleteFileW(WPath(path)))
        SetFileAttributesW(WPath(path), d.dwFileAttributes);
    }
  } while (FindNextFileW(find, &d));
  ::FindClose(find);
}

// Each folder is cleaned once, before the first copy into it; the copies into it wait for
// that, so none of theirs is taken for a stale one.
struct CleanedFolders {
  std::mutex mutex;
  std::condition_variable done;
  std::map<UString, bool> folders; // false while being cleaned
};

CleanedFolders& Cleaned() {
  static CleanedFolders cleaned;
  return cleaned;
}

void RemoveStaleOnce(const UString& destination) {
  const UString folder = ExtractFileDir(destination);
  CleanedFolders& cleaned = Cleaned();
  std::unique_lock lock(cleaned.mutex);
  for (;;) {
    const auto found = cleaned.folders.find(folder);
    if (found == cleaned.folders.end())
      break;
    if (found->second)
      return;
    cleaned.done.wait(lock);
  }
  cleaned.folders.emplace(folder, false);
  lock.unlock();
  // Whatever ends the cleaning, the copies waiting for it go on.
  struct Finish {
    CleanedFolders& cleaned;
    const UString& folder;
    ~Finish() {
      const std::lock_guard lock(cleaned.mutex);
      cleaned.folders[folder] = true;
      cleaned.done.notify_all();
    }
  } finish{cleaned, folder};
  RemoveStale(destination);
}

// The copy's data on disk before it gets the destination's name. CopyFileW gives the copy the
// source's attributes; a read-only one is opened for writing only for the flush.
bool Flush(const UString& path) {
  const DWORD attr = GetFileAttributesW(WPath(path));
  const bool readOnly = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY);
  if (readOnly)
    SetFileAttributesW(WPath(path), attr & ~FILE_ATTRIBUTE_READONLY);
  const HANDLE h = CreateFileW(WPath(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) {
    ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
  }
  if (readOnly)
    SetFileAttributesW(WPath(path), attr);
  return ok;
}

// A source that may have been written while CopyFileW read it gets a copy dated back
// (copy_time.h). CopyFileW gave the temporary the source's time as it found it during the copy;
// a write after that gives the source a later step, which the next run copies, so this time is
// enough, and reading it here costs no request to the source.
bool DateBack(const UString& temporary, uint64_t start) {
  const std::optional<uint64_t> time = FileWriteTime(temporary);
  if (!time)
    return false;
  const std::optional<uint64_t> back = DatedBackCopyTime(*time, start);
  return !back || SetFileWriteTime(temporary, *back);
}

// The destination in use goes aside and the copy takes its name; the destination's name is
// never without a file. The set-aside file goes at once where nothing uses it any more.
bool ReplaceInUse(const UString& temporary, const UString& destination) {
  const UString aside = OurName(destination, kSetAside);
  if (!MoveFileExW(WPath(destination), WPath(aside), MOVEFILE_WRITE_THROUGH))
    return false; // held without sharing its deletion
  if (!MoveFileExW(WPath(temporary), WPath(destination), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    MoveFileExW(WPath(aside), WPath(destination), MOVEFILE_WRITE_THROUGH);
    SetLastError(error);
    return false;
  }
  if (!DeleteFileW(WPath(aside))) {
    const DWORD attr = GetFileAttributesW(WPath(aside));
    if (attr != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(WPath(aside), attr | FILE_ATTRIBUTE_HIDDEN);
  }
  return true;
}

} // namespace

bool CopyFileReplacing(const UString& source, const UString& destination) {
  const DWORD existing = GetFileAttributesW(WPath(destination));
  if (existing != INVALID_FILE_ATTRIBUTES) {
    // CopyFileW refuses such a destination; a folder cannot be replaced by a file.
    if (existing & (kLeftAlone | FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }

  RemoveStaleOnce(destination);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t start = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  UString temporary;
  for (unsigned attempt = 0;; ++attempt) {
    temporary = OurName(destination, kTemporary);
    if (CopyFileW(WPath(source), WPath(temporary), TRUE))
      break;
    const DWORD error = GetLastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 16)
      continue;
    // A folder where files can be written but not created is not written in place: a crash
    // would leave a partial file dated after its source, which no later run would repair.
    SetLastError(error);
    return false;
  }

  bool ok = DateBack(temporary, start) && Flush(temporary);
  if (ok && !MoveFileExW(WPath(temporary), WPath(destination),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    ok = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
         existing != INVALID_FILE_ATTRIBUTES && ReplaceInUse(temporary, destination);
    if (!ok)
      SetLastError(error);
  }
  if (!ok) {
    const DWORD error = GetLastError();
    Discard(temporary);
    SetLastError(error);
  }
  return ok;
}

} // namespace sys
