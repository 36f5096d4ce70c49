#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"

namespace sys {

const char16_t PathDelim = u'/';

namespace {

// The system reads a path up to its first NUL, so a path holding one would name another
// entry than the one asked for: such a path names nothing.
bool ToSystem(std::u16string_view path, std::string& native) {
  native = ToNativePath(path);
  return native.find('\0') == std::string::npos;
}

bool StatFollowing(const UString& path, struct stat& st) {
  std::string native;
  return ToSystem(path, native) && stat(native.c_str(), &st) == 0;
}

bool IsFolder(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void DropTrailingSlashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
}

// mkdir -p: creates only what is missing, from the top down.
bool MakeFolders(std::string path) {
  DropTrailingSlashes(path);
  if (IsFolder(path))
    return true;
  if (mkdir(path.c_str(), 0777) == 0)
    return true;
  if (errno == EEXIST)
    return IsFolder(path); // made meanwhile by someone else, or a file stands there
  if (errno != ENOENT)
    return false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0)
    return false;
  if (!MakeFolders(path.substr(0, slash)))
    return false;
  return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

} // namespace

bool FileExists(const UString& path) {
  struct stat st;
  return StatFollowing(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const UString& path) {
  struct stat st;
  return StatFollowing(path, st) && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const UString& path) {
  if (path.empty())
    throw EInOutError(u"Unable to create directory", 0);
  std::string native;
  return ToSystem(path, native) && MakeFolders(native);
}

void ChDir(const UString& path) {
  std::string native;
  if (!ToSystem(path, native))
    throw EInOutError(SysErrorMessage(ENOENT), ENOENT);
  if (chdir(native.c_str()) != 0) {
    const int error = errno;
    throw EInOutError(SysErrorMessage(error), error);
  }
}

UString GetCurrentDir() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr)
      return FromNativePath(buffer.data());
    if (errno != ERANGE)
      return UString();
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<uint64_t> FileWriteTime(const UString& path) {
  struct stat st;
  if (!StatFollowing(path, st))
    return std::nullopt;
  return FileTimeFromTimespec(st.st_mtim);
}

std::optional<uint64_t> ExistingFileWriteTime(const UString& path) {
  struct stat st;
  if (!StatFollowing(path, st) || S_ISDIR(st.st_mode))
    return std::nullopt;
  return FileTimeFromTimespec(st.st_mtim);
}

// The offset of now, not of the file's date, as FileTimeToLocalFileTime does: two times keep
// their order across a change to or from daylight-saving time.
uint64_t FileTimeToLocalFileTime(uint64_t fileTime) {
  tzset(); // localtime_r need not look at TZ again
  const time_t now = time(nullptr);
  struct tm local = {};
  if (localtime_r(&now, &local) == nullptr)
    return fileTime;
  constexpr int64_t kTicksPerSecond = 10'000'000;
  const int64_t bias = static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
  if (bias < 0 && fileTime < static_cast<uint64_t>(-bias))
    return 0;
  if (bias > 0 && fileTime > UINT64_MAX - static_cast<uint64_t>(bias))
    return UINT64_MAX;
  return fileTime + static_cast<uint64_t>(bias);
}

UString ExtractFileName(const UString& path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == UString::npos ? path : path.substr(slash + 1);
}

// A delimiter that follows another one stays, so "/" and "//" keep their meaning.
UString ExtractFileDir(const UString& path) {
  const size_t slash = path.rfind(PathDelim);
  if (slash == UString::npos)
    return UString();
  if (slash > 0 && path[slash - 1] != PathDelim)
    return path.substr(0, slash);
  return path.substr(0, slash + 1);
}

// "//server/share" for a path that begins with two delimiters; any other path has no drive.
UString ExtractFileDrive(const UString& path) {
  if (path.size() < 2 || path[0] != PathDelim || path[1] != PathDelim)
    return UString();
  const size_t serverEnd = path.find(PathDelim, 2);
  if (serverEnd == UString::npos)
    return path;
  const size_t shareEnd = path.find(PathDelim, serverEnd + 1);
  if (shareEnd == UString::npos)
    return path;
  return path.substr(0, shareEnd);
}

} // namespace sys
