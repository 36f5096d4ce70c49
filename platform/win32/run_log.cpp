// run_log.h on Windows.
#include "platform/run_log.h"

#include <lmcons.h>

#include <cstdio>

#include "platform/win32/wide_path.h"

namespace sys {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Whether the name still leads to the file measured.
bool StillThere(const UString& path, HANDLE measured) {
  const HANDLE now =
      CreateFileW(WPath(path), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (now == INVALID_HANDLE_VALUE)
    return false;
  const bool same = SameFile(now, measured);
  CloseHandle(now);
  return same;
}

// As on Linux: the runs that find the same file past the limit lock one byte far past its end
// in turn, and each renames only after it has seen, holding the lock, that the name still
// leads to that file. Past the end, the lock is in no append's way; SMB takes it to the server.
// The append-only handle cannot lock, so a second handle of the same file does.
bool Rotate(HANDLE log, const UString& path) {
  const HANDLE lockable =
      CreateFileW(WPath(path), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (lockable == INVALID_HANDLE_VALUE)
    return false;
  if (!SameFile(lockable, log)) {
    CloseHandle(lockable);
    return true;
  }
  OVERLAPPED at = {};
  at.OffsetHigh = 0x40000000;
  int tries = 0;
  while (!LockFileEx(lockable, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) &&
         GetLastError() == ERROR_LOCK_VIOLATION) {
    // Another run holds it to rename this file: a second at most, then write on here.
    if (!StillThere(path, log) || ++tries > 200)
      break;
    Sleep(5);
  }
  // Held, or no locks here (then the check alone is left).
  bool reopen = !StillThere(path, log);
  if (!reopen && tries <= 200) {
    // A name of up to 255 units, as NTFS and SMB take.
    const size_t slash = path.find_last_of(u"\\/");
    const size_t from = slash == UString::npos ? 0 : slash + 1;
    const UString old =
        path.substr(0, from) + OldLogName(std::u16string_view(path).substr(from), 255);
    reopen = MoveFileExW(WPath(path), WPath(old), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  CloseHandle(lockable); // and with it the lock
  return reopen;
}

} // namespace

std::unique_ptr<LogFile> LogFile::Open(const UString& path, uint64_t limit) {
  // Each round after the first follows a rotation, ours or another run's.
  for (int round = 0;; ++round) {
    // Append-only access: every write goes to the end of the file, whoever else writes to it.
    const HANDLE h = CreateFileW(WPath(path), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      return nullptr;
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
      CloseHandle(h);
      return nullptr;
    }
    if (uint64_t(size.QuadPart) <= limit || round == 8 || !Rotate(h, path))
      return std::make_unique<LogFile>(reinterpret_cast<intptr_t>(h));
    CloseHandle(h);
  }
}

LogFile::~LogFile() {
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void LogFile::Append(std::string_view bytes) {
  const DWORD saved = GetLastError();
  DWORD written = 0;
  WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
  SetLastError(saved);
}

std::string LocalTimeText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

UString UserName() {
  wchar_t name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!GetUserNameW(name, &size) || size == 0)
    return {};
  return U(name, size - 1);
}

} // namespace sys
