// files.h on Linux: POSIX calls, names through the UTF-8 mapping of native_path.h.
#include "platform/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"
#include "platform/posix/smb_files.h"
#include "platform/posix/smb_route.h"
#include "platform/posix/trusted_links.h"
#include "platform/sys_error.h"

namespace sys {

const char16_t PathDelim = u'/';
const PathStyle kNativePathStyle = PathStyle::posix;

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

// A link counts as a file only when what it leads to can be opened for reading: a link to a
// file that we may not read names nothing for us. Pipes and devices are not opened (that could
// block or act); the permission check stands for the open there.
bool LinkLeadsToReadable(const std::string& native, const struct stat& target) {
  if (!S_ISREG(target.st_mode))
    return faccessat(AT_FDCWD, native.c_str(), R_OK, AT_EACCESS) == 0;
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

// What FileExists finds, with what the entry leads to in `st`: anything but a folder, and a
// link only where its file can be read. One look-up for an entry that is not a link.
bool ExistingFile(const UString& path, struct stat& st) {
  std::string native;
  if (!ToSystem(path, native) || lstat(native.c_str(), &st) != 0)
    return false;
  if (!S_ISLNK(st.st_mode))
    return !S_ISDIR(st.st_mode);
  return stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && LinkLeadsToReadable(native, st);
}

} // namespace

bool FileExists(const UString& path) {
  if (const std::optional<SmbPath> smb = smb::Route(path))
    return smb::FileExists(*smb);
  struct stat st;
  return ExistingFile(path, st);
}

bool DirectoryExists(const UString& path) {
  if (const std::optional<SmbPath> smb = smb::Route(path))
    return smb::DirectoryExists(*smb);
  struct stat st;
  return StatFollowing(path, st) && S_ISDIR(st.st_mode);
}

bool InMemoryFileSystem(const UString& path) {
  std::string native = path.empty() ? "." : ToNativePath(path);
  for (;;) {
    struct statfs fs;
    if (statfs(native.c_str(), &fs) == 0)
      return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
    if ((errno != ENOENT && errno != ENOTDIR) || native == "/" || native == ".")
      return false;
    while (native.size() > 1 && native.back() == '/')
      native.pop_back();
    const size_t slash = native.rfind('/');
    native = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  }
}

// mkdir -p, entering no link of another user on the way, so that a link planted in a folder
// that others may write in does not make folders elsewhere.
bool ForceDirectories(const UString& path) {
  if (path.empty())
    throw EInOutError(u"Unable to create directory", 0);
  std::string native;
  if (!ToSystem(path, native))
    return false;
  const int fd = OpenFolderForWriting(native, true);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

void ChDir(const UString& path) {
  if (const std::optional<SmbPath> smb = smb::Route(path))
    return smb::ChDir(*smb);
  std::string native;
  if (!ToSystem(path, native))
    throw EInOutError(SysErrorMessage(ENOENT), ENOENT);
  if (chdir(native.c_str()) != 0) {
    const int error = errno;
    throw EInOutError(SysErrorMessage(error), error);
  }
  smb::SetCurrentFolder(std::nullopt);
}

UString GetCurrentDir() {
  if (const std::optional<SmbPath> smb = smb::CurrentFolder())
    return SmbDisplayPath(*smb);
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
  if (const std::optional<SmbPath> smb = smb::Route(path))
    return smb::WriteTime(*smb, false);
  struct stat st;
  if (!StatFollowing(path, st))
    return std::nullopt;
  return FileTimeFromTimespec(st.st_mtim);
}

std::optional<uint64_t> ExistingFileWriteTime(const UString& path) {
  if (const std::optional<SmbPath> smb = smb::Route(path))
    return smb::WriteTime(*smb, true);
  struct stat st;
  if (!ExistingFile(path, st))
    return std::nullopt;
  return FileTimeFromTimespec(st.st_mtim);
}

TWriteTimesAhead WriteTimesAhead(const std::vector<UString>& paths,
                                 std::chrono::steady_clock::duration budget) {
  std::vector<SmbPath> smb;
  for (const UString& path : paths) {
    std::optional<SmbPath> routed = smb::Route(path);
    if (!routed)
      return {};
    smb.push_back(std::move(*routed));
  }
  if (smb.empty())
    return {};
  return {true, smb::WriteTimesAhead(smb, budget)};
}

// The offset of now, not of the file's date, as FileTimeToLocalFileTime does: two times keep
// their order across a change to or from daylight-saving time.
uint64_t FileTimeToLocalFileTime(uint64_t fileTime) {
  tzset(); // localtime_r need not look at TZ again
  const time_t now = time(nullptr);
  struct tm local = {};
  if (localtime_r(&now, &local) == nullptr)
    return fileTime;
  const int64_t bias = static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
  if (bias < 0 && fileTime < static_cast<uint64_t>(-bias))
    return 0;
  if (bias > 0 && fileTime > UINT64_MAX - static_cast<uint64_t>(bias))
    return UINT64_MAX;
  return fileTime + static_cast<uint64_t>(bias);
}

UString LastErrorText() {
  return SysErrorMessage(errno);
}

bool SetFileWriteTime(const UString& path, uint64_t fileTime) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = TimespecFromFileTime(fileTime);
  return utimensat(AT_FDCWD, ToNativePath(path).c_str(), times, 0) == 0;
}

// Linux has no NetBIOS name: the host name stands for it, cut and upper-cased as one would be.
UString ComputerName() {
  constexpr size_t kMaxLength = 15;
  char buffer[256] = {}; // the last byte stays NUL even when the name fills the rest
  if (gethostname(buffer, sizeof buffer - 1) != 0)
    return UString();
  std::string name(buffer);
  name.resize(std::min(name.find('.'), name.size()));
  UString result = UpperCase(FromUtf8(name));
  if (result.size() > kMaxLength)
    result.resize(kMaxLength);
  return result;
}

} // namespace sys
