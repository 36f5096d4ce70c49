// files.h on Windows: the wide-character file API.
#include "platform/files.h"

#include <vector>

#include "platform/exceptions.h"
#include "platform/sys_error.h"
#include "platform/win32/file_time.h"
#include "platform/win32/target_info.h"
#include "platform/win32/wide_path.h"

namespace sys {

const char16_t PathDelim = u'\\';
const PathStyle kNativePathStyle = PathStyle::windows;

namespace {

// The attributes of what a path reaches: for a link, those of its target.
std::optional<DWORD> TargetAttributes(const UString& path) {
  const DWORD attr = GetFileAttributesW(WPath(path));
  if (attr == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return attr;
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = TargetInformation(path);
  if (!info)
    return std::nullopt;
  return info->dwFileAttributes;
}

UString WithoutTrailingDelimiters(UString path) {
  while (path.size() > 1 && path.back() == u'\\' && path[path.size() - 2] != u':')
    path.pop_back();
  return path;
}

bool MakeFolders(const UString& path) {
  if (DirectoryExists(path))
    return true;
  if (CreateDirectoryW(WPath(path), nullptr))
    return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS)
    return DirectoryExists(path); // made meanwhile, or a file stands there
  if (error != ERROR_PATH_NOT_FOUND)
    return false;
  const UString parent = ParentFolder(path, PathStyle::windows);
  if (parent.empty() || !MakeFolders(parent))
    return false;
  return CreateDirectoryW(WPath(path), nullptr) || DirectoryExists(path);
}

} // namespace

bool FileExists(const UString& path) {
  const std::optional<DWORD> attr = TargetAttributes(path);
  return attr && (*attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const UString& path) {
  const std::optional<DWORD> attr = TargetAttributes(path);
  return attr && (*attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// No Windows file system keeps its files in memory only, as tmpfs does.
bool InMemoryFileSystem(const UString&) {
  return false;
}

bool ForceDirectories(const UString& path) {
  if (path.empty())
    throw EInOutError(u"Unable to create directory", 0);
  return MakeFolders(WithoutTrailingDelimiters(path));
}

void ChDir(const UString& path) {
  // As given: the current folder takes no long form, and beyond MAX_PATH it would fail the
  // programs started from it.
  if (!SetCurrentDirectoryW(W(path))) {
    const DWORD error = GetLastError();
    throw EInOutError(SysErrorMessage(error), static_cast<int>(error));
  }
}

UString GetCurrentDir() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0)
      return UString();
    if (n < buffer.size())
      return U(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::optional<uint64_t> FileWriteTime(const UString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WPath(path), GetFileExInfoStandard, &data))
    return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return Ticks(data.ftLastWriteTime);
  // A link: the time of its target.
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = TargetInformation(path);
  if (!info)
    return std::nullopt;
  return Ticks(info->ftLastWriteTime);
}

std::optional<uint64_t> ExistingFileWriteTime(const UString& path) {
  if (!FileExists(path))
    return std::nullopt;
  return FileWriteTime(path);
}

// A share's listing here takes a look-up of each of its entries' times as a mount's would.
TWriteTimesAhead WriteTimesAhead(const std::vector<UString>&, std::chrono::steady_clock::duration) {
  return {};
}

bool SetFileWriteTime(const UString& path, uint64_t fileTime) {
  const HANDLE h =
      CreateFileW(WPath(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  const FILETIME t = FromTicks(fileTime);
  const BOOL ok = SetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  return ok != 0;
}

uint64_t FileTimeToLocalFileTime(uint64_t fileTime) {
  const FILETIME utc = FromTicks(fileTime);
  FILETIME local;
  if (!::FileTimeToLocalFileTime(&utc, &local))
    return fileTime;
  return Ticks(local);
}

UString LastErrorText() {
  return SysErrorMessage(GetLastError());
}

UString ComputerName() {
  wchar_t buffer[16] = {};
  DWORD size = 16;
  if (!GetComputerNameW(buffer, &size))
    return UString();
  return U(buffer, size);
}

} // namespace sys
