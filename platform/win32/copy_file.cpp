// CopyFileReplacing: CopyFileW into a temporary file beside the destination, whose data is
// flushed before MoveFileExW puts it in the destination's place. A failed or interrupted copy
// leaves the old file whole, and no file carries the source's time without all of its data.
#include "platform/files.h"

#include <atomic>

#include "platform/win32/wide.h"

namespace sys {

namespace {

constexpr DWORD kLeftAlone = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;

UString TemporaryName(const UString& destination, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const UString folder = ExtractFileDir(destination);
  UString name =
      u"~kv" + IntToHex(GetCurrentProcessId(), 4) + IntToHex(counter++ + attempt, 4) + u".tmp";
  if (folder.empty())
    return name;
  return folder.back() == u'\\' || folder.back() == u':' ? folder + name : folder + u'\\' + name;
}

// The copy's data on disk before it gets the destination's name. CopyFileW gives the copy the
// source's attributes; a read-only one is opened for writing only for the flush.
bool Flush(const UString& path) {
  const DWORD attr = GetFileAttributesW(W(path));
  const bool readOnly = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY);
  if (readOnly)
    SetFileAttributesW(W(path), attr & ~FILE_ATTRIBUTE_READONLY);
  const HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) {
    ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
  }
  if (readOnly)
    SetFileAttributesW(W(path), attr);
  return ok;
}

void Discard(const UString& path) {
  SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(W(path));
}

} // namespace

bool CopyFileReplacing(const UString& source, const UString& destination) {
  const DWORD existing = GetFileAttributesW(W(destination));
  if (existing != INVALID_FILE_ATTRIBUTES) {
    // CopyFileW refuses such a destination; a folder cannot be replaced by a file.
    if (existing & (kLeftAlone | FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }

  UString temporary;
  for (unsigned attempt = 0;; ++attempt) {
    temporary = TemporaryName(destination, attempt);
    if (CopyFileW(W(source), W(temporary), TRUE))
      break;
    const DWORD error = GetLastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 16)
      continue;
    // A folder where files can be written but not created is not written in place: a crash
    // would leave a partial file dated after its source, which no later run would repair.
    SetLastError(error);
    return false;
  }

  if (!Flush(temporary) || !MoveFileExW(W(temporary), W(destination),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    Discard(temporary); // a destination in use stays as it was
    SetLastError(error);
    return false;
  }
  return true;
}

} // namespace sys
