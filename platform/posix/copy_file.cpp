// copy_file.h on Linux: CopyFileReplacing through a temporary file and one rename.
//
// The file's data, mode and last-write time go into a temporary file beside
// the destination, which one rename puts in the destination's place once its data is on disk.
// A crash therefore leaves either the old file or the whole new one, never a file that carries
// the source's time without all of its data (the date rule would never copy it again).
#include "platform/copy_file.h"
#include "platform/copy_time.h"
#include "platform/once_per_folder.h"
#include "platform/posix/copy_file_seam.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/file_time.h"
#include "platform/posix/native_path.h"
#include "platform/posix/process_start.h"
#include "platform/posix/smb_copy_source.h"
#include "platform/posix/smb_route.h"
#include "platform/posix/trusted_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sys {

namespace copy_file_seam {
void (*afterData)() = nullptr;
bool namedTemp = false;
int (*setTimes)(int, const timespec[2]) = futimens;
} // namespace copy_file_seam

namespace {

// A failure that no call reported: its reason is set for LastErrorText.
bool Fail(int error) {
  errno = error;
  return false;
}

int KindError(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

constexpr char kTag[] = ".kvtmp-";
constexpr size_t kTagLength = sizeof kTag - 1;
constexpr size_t kSuffixLength = 6;
constexpr char kSuffixChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".<name>.kvtmp-" and six letters or digits: hidden, so neither the file search nor the
// mirroring picks a temporary up, and tied to one destination name. A name too long to carry
// the additions is cut and a hash of the whole name put in its place.
std::string TempPrefix(const std::string& name) {
  const size_t room = NAME_MAX - 1 - kTagLength - kSuffixLength;
  std::string prefix(1, '.');
  if (name.size() <= room) {
    prefix.append(name).append(kTag);
    return prefix;
  }
  uint32_t hash = 2166136261u; // FNV-1a
  for (unsigned char c : name)
    hash = (hash ^ c) * 16777619u;
  char hex[10];
  std::snprintf(hex, sizeof hex, "~%08x", hash);
  prefix.append(name, 0, room - 9).append(hex).append(kTag);
  return prefix;
}

// A temporary of ours for any destination: "." + name + kTag + the suffix, where the name is
// one a destination can have.
bool IsOurTemp(const char* entry) {
  const size_t length = std::strlen(entry);
  if (entry[0] != '.' || length < 2 + kTagLength + kSuffixLength)
    return false;
  const size_t tag = length - kTagLength - kSuffixLength;
  if (std::memcmp(entry + tag, kTag, kTagLength) != 0)
    return false;
  const std::string_view name(entry + 1, tag - 1);
  if (name == "." || name == "..")
    return false;
  for (size_t i = tag + kTagLength; i < length; ++i) {
    const char c = entry[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

std::string RandomSuffix() {
  unsigned char bytes[kSuffixLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t x =
        now.tv_nsec ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(getpid()) << 48) ^ ++counter;
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string suffix;
  for (unsigned char b : bytes)
    suffix += kSuffixChars[b % (sizeof kSuffixChars - 1)];
  return suffix;
}

// The folders whose stale temporaries this process has removed, by device and inode, so that
// every spelling of a folder is one; with whether each has a default ACL.
TOncePerFolder& Scanned() {
  static TOncePerFolder scanned;
  return scanned;
}

// Temporaries that killed copies into the folder left behind, for any destination there; and
// whether the folder has a default ACL, which the kernel gives new files in place of the umask.
bool ReadStaleTemps(int dir, bool& defaultAcl) {
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return false;
  defaultAcl = fgetxattr(listing, "system.posix_acl_default", nullptr, 0) > 0;
  DIR* d = fdopendir(listing);
  if (!d) {
    close(listing);
    return false;
  }
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] == '.' && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) &&
        IsOurTemp(e->d_name))
      stale.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : stale)
    unlinkat(dir, name.c_str(), 0); // a folder of that name fails and stays
  return true;
}

// Whether the folder has a default ACL, read along with the stale temporaries.
bool RemoveStaleTemps(int dir) {
  struct stat st;
  if (fstat(dir, &st) != 0)
    return false;
  const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return Scanned().Run(key, [dir]() -> std::optional<bool> {
    bool defaultAcl = false;
    if (!ReadStaleTemps(dir, defaultAcl))
      return std::nullopt;
    return defaultAcl;
  });
}

bool CopyData(int in, int out, off_t size) {
  off_t done = 0;
  bool useSendfile = false;
  while (done < size) {
    const size_t want = static_cast<size_t>(std::min<off_t>(size - done, off_t(1) << 30));
    ssize_t n;
    if (!useSendfile) {
      n = copy_file_range(in, nullptr, out, nullptr, want, 0);
      // Some file systems cannot do it, or report an early end instead of an error.
      if (n == 0 || (n < 0 && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
                               errno == ENOSYS))) {
        useSendfile = true;
        continue;
      }
    } else {
      n = sendfile(out, in, nullptr, want);
      if (n == 0)
        return Fail(EAGAIN); // the source is shorter than it was
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += n;
  }
  return true;
}

bool SourceUnchanged(int in, const struct stat& before) {
  if (copy_file_seam::afterData)
    copy_file_seam::afterData();
  // Only the size and the time: the reads left the access time stale, and a FUSE share would
  // ask its server again for all of it where it still holds these.
  constexpr unsigned kWanted = STATX_SIZE | STATX_MTIME;
  struct statx x;
  struct stat after;
  if (statx(in, "", AT_EMPTY_PATH, kWanted, &x) == 0 && (x.stx_mask & kWanted) == kWanted) {
    after.st_size = static_cast<off_t>(x.stx_size);
    after.st_mtim = {x.stx_mtime.tv_sec, static_cast<long>(x.stx_mtime.tv_nsec)};
  } else if (fstat(in, &after) != 0) {
    return false;
  }
  return (after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
          after.st_mtim.tv_nsec == before.st_mtim.tv_nsec) ||
         Fail(EAGAIN); // changed while it was copied: to be tried again
}

// Within the coarsest steps a file system keeps times in (two seconds, FAT).
bool NearTime(const timespec& a, const timespec& b) {
  const int64_t ns = (int64_t(a.tv_sec) - b.tv_sec) * 1'000'000'000 + (a.tv_nsec - b.tv_nsec);
  return ns > -2'000'000'000 && ns < 2'000'000'000;
}

enum class TimeSet { Failed, Set, NotKept };

// The source's access time goes along with its last-write time: file systems on libfuse 2 take
// a call that leaves the access time as it is for success and set nothing. The time is looked
// at again, which costs one fstat, since such a file system says nothing when it keeps none.
TimeSet SetWriteTime(int fd, const struct stat& source) {
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (copy_file_seam::setTimes(fd, times) != 0)
    return TimeSet::Failed;
  struct stat now;
  return fstat(fd, &now) == 0 && NearTime(now.st_mtim, source.st_mtim) ? TimeSet::Set
                                                                       : TimeSet::NotKept;
}

// Once more by name, for a file system that keeps a time set by name but not one set through an
// open file.
bool SetWriteTimeByName(int dir, const std::string& name, const struct stat& source) {
  const timespec times[2] = {source.st_atim, source.st_mtim};
  struct stat now;
  return utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         NearTime(now.st_mtim, source.st_mtim);
}

// The temporary file: unnamed where the file system has O_TMPFILE, so a killed copy leaves
// nothing behind, and named only for the moment before the rename. Removed unless installed.
class TempFile {
public:
  TempFile(int dir, std::string prefix) : dir_(dir), prefix_(std::move(prefix)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.Reset();
    if (!name_.empty())
      unlinkat(dir_, name_.c_str(), 0);
  }

  int fd() const { return fd_.get(); }

  // 0, or the error of the file system.
  int Create(mode_t mode) {
    if (!copy_file_seam::namedTemp && access("/proc/self/fd", X_OK) == 0) {
      fd_.Reset(openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd_)
        return 0;
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix_ + RandomSuffix();
      fd_.Reset(
          openat(dir_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode));
      if (fd_) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST)
        return errno;
    }
    return EEXIST;
  }

  // Puts the temporary in the destination's place with one rename. The folder is not flushed:
  // a crash before the rename reaches the disk leaves the old file, which the next run copies
  // again.
  bool Install(const std::string& destination) {
    if (name_.empty() && !Link())
      return false;
    if (renameat(dir_, name_.c_str(), dir_, destination.c_str()) != 0)
      return false;
    name_.clear();
    return true;
  }

private:
  bool Link() {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix_ + RandomSuffix();
      if (linkat(AT_FDCWD, self, dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno != EEXIST && linkat(fd_.get(), "", dir_, name.c_str(), AT_EMPTY_PATH) == 0)) {
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST)
        return false;
    }
    return false;
  }

  int dir_;
  std::string prefix_;
  Fd fd_;
  std::string name_;
};

// The replaced file's cached data is of no use once the new one stands in its place. Dropping
// it first lets the copy reuse that memory, as a truncation would, instead of needing twice the
// file's size in the page cache; the old data on disk stays whole. Pages that a running program
// has mapped stay.
void DropCache(const Place& place) {
  Fd old(openat(place.dir.get(), place.name.c_str(),
                O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (old)
    posix_fadvise(old.get(), 0, 0, POSIX_FADV_DONTNEED);
}

void CarryOwner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, -1, old.st_gid) != 0) {
    // Not permitted: the new file keeps our owner and group.
  }
}

// Where a copy's data comes from: a file here, or one read over SMB.
struct Source {
  struct stat st; // size, times and mode as opened
  bool local;     // st_dev and st_ino name a file here
  // The data into `out`, then whether it stayed as opened; each false with errno set.
  std::function<bool(int out)> copy;
  std::function<bool()> unchanged;
};

bool CopyFrom(const Source& source, const timespec& start, const UString& destination);

} // namespace

void copy_file_seam::ForgetScannedFolders() {
  Scanned().Forget();
}

bool CopyFileReplacing(const UString& source, const UString& destination) {
  if (source.empty() || destination.empty())
    return Fail(ENOENT);

  // Our clock before the source is first looked at: a source whose time is not well before it
  // may have been written while it was read (copy_time.h).
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);
  if (const std::optional<SmbPath> smb = smb::Route(source)) {
    smb::CopySource remote;
    Source from{{}, false, nullptr, nullptr};
    if (!remote.Open(*smb, from.st))
      return false;
    from.copy = [&remote](int out) { return remote.Copy(out); };
    from.unchanged = [&remote] { return remote.Unchanged(); };
    return CopyFrom(from, start, destination);
  }
  // O_NONBLOCK so that a pipe does not wait for a writer; only regular files are copied.
  Fd in(open(ToNativePath(source).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat src;
  if (!in || fstat(in.get(), &src) != 0)
    return false;
  if (!S_ISREG(src.st_mode))
    return Fail(KindError(src));
  if (fcntl(in.get(), F_SETFL, 0) != 0)
    return false;
  return CopyFrom({src, true, [&](int out) { return CopyData(in.get(), out, src.st_size); },
                   [&] { return SourceUnchanged(in.get(), src); }},
                  start, destination);
}

namespace {

bool CopyFrom(const Source& source, const timespec& start, const UString& destination) {
  const struct stat& src = source.st;
  Place place;
  struct stat old;
  bool exists = false;
  if (!ResolveForWriting(ToNativePath(destination), place, old, exists))
    return false;
  if (exists) {
    if (!S_ISREG(old.st_mode)) // a folder, a pipe, a device
      return Fail(KindError(old));
    if ((old.st_mode & 0222) == 0) // the read-only attribute: left alone, also for root
      return Fail(EACCES);
    if (source.local && old.st_dev == src.st_dev && old.st_ino == src.st_ino)
      return Fail(EINVAL);
  }

  // The umask applies, as to a file that cp makes: a share that marks every file 0777 must not
  // give a program here that every user may change. Where the folder has a default ACL, the
  // kernel puts the ACL in the umask's place when it makes the file: a mode set afterwards
  // would narrow or widen what the ACL gives (its mask and others' bits).
  const mode_t mode = src.st_mode & 0777;
  const bool defaultAcl = RemoveStaleTemps(place.dir.get());
  TempFile temp(place.dir.get(), TempPrefix(place.name));
  // A folder in which no file can be created is not written in place: a crash in the middle
  // would leave a partial file dated after its source, which no later run would repair.
  if (const int error = temp.Create(defaultAcl ? mode : 0600))
    return Fail(error);
  if (exists)
    DropCache(place);
  if (!source.copy(temp.fd()))
    return false;
  if (exists)
    CarryOwner(temp.fd(), old);
  if (!defaultAcl && fchmod(temp.fd(), mode & ~FileCreationMask()) != 0) {
    // A file system without modes: the file keeps the one it was made with.
  }
  // The time goes in before the flush and the rename, so the file that appears under the
  // destination's name carries it; without it the date rule would see a newer file. The
  // source's time here is also its time after the data, which SourceUnchanged makes sure of.
  struct stat stamp = src;
  if (const std::optional<uint64_t> back =
          DatedBackCopyTime(FileTimeFromTimespec(src.st_mtim), FileTimeFromTimespec(start)))
    stamp.st_mtim = TimespecFromFileTime(*back);
  const TimeSet time = SetWriteTime(temp.fd(), stamp);
  if (time == TimeSet::Failed || !source.unchanged() || fdatasync(temp.fd()) != 0 ||
      !temp.Install(place.name))
    return false;
  // The new file stands, its data whole on disk: a crash before its time is in, or a file
  // system that keeps no time at all, leaves it newer than the source.
  if (time == TimeSet::NotKept && !SetWriteTimeByName(place.dir.get(), place.name, stamp)) {
    // Copied all the same; the mirroring copies it again next time.
  }
  return true;
}

} // namespace

void TidyFolder(const UString& folder) {
  const Fd dir(OpenFolderForWriting(folder.empty() ? "." : ToNativePath(folder), false));
  if (dir)
    RemoveStaleTemps(dir.get());
}

void TidyComparedFolder(const UString&) {}

} // namespace sys
