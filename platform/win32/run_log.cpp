// run_log.h on Windows.
#include "platform/run_log.h"

#include <lmcons.h>

#include <cstdio>

#include "platform/win32/wide_path.h"

namespace sys {

std::unique_ptr<LogFile> LogFile::Open(const UString& path, uint64_t limit) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(WPath(path), GetFileExInfoStandard, &data) &&
      !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      ((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > limit)
    MoveFileExW(WPath(path), WPath(path + u".old"), MOVEFILE_REPLACE_EXISTING);
  // Append-only access: every write goes to the end of the file, whoever else writes to it.
  const HANDLE h = CreateFileW(WPath(path), FILE_APPEND_DATA | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return nullptr;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<LogFile>(reinterpret_cast<intptr_t>(h));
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
