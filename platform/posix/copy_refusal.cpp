// copy_refusal.h on Linux: the rules of posix/copy_file.cpp, read with stat and access.
#include "platform/copy_refusal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/descriptor.h"
#include "platform/posix/native_path.h"
#include "platform/posix/trusted_links.h"
#include "platform/sys_error.h"

namespace sys {

namespace {

// The folder part without its trailing slash: "/a/b" gives "/a", "/a" gives "/", and a bare "a"
// gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

UString Because(const std::string& folder, int error) {
  return u"folder not writable: " + FromNativePath(folder) + u" (" + SysErrorMessage(error) + u")";
}

std::optional<UString> Refusal(const std::string& path, bool foldersMade, int hops) {
  const std::string dir = FolderOf(path);
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  // Folders still missing would be made in the nearest one that exists.
  std::string folder = dir;
  Fd fd(OpenFolderForWriting(folder, false));
  if (!fd && errno == ENOENT && !foldersMade)
    return u"no folder " + FromNativePath(folder);
  // With only /a present, /a/b/c/f tries /a/b/c, /a/b, then /a. "/" and "." are their own
  // FolderOf, so climbing past them would never end.
  while (!fd && errno == ENOENT && folder != "/" && folder != ".") {
    folder = FolderOf(folder);
    fd.Reset(OpenFolderForWriting(folder, false));
  }
  if (!fd && errno == ELOOP)
    return u"link of another user on the way to " + FromNativePath(folder);
  if (!fd)
    return Because(folder, errno);
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return Because(folder, errno);
  // The destination's own folder is missing, so nothing can stand under the name yet.
  if (folder != dir)
    return std::nullopt;
  struct stat st;
  // The link itself is examined, not its target, as the checks below depend on it.
  if (fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    struct stat in;
    if (!TrustedLink(st)) {
      // Not followed: replaced under its own name, which a sticky folder allows only to the
      // link's or the folder's owner.
      const uid_t me = geteuid();
      if (fstat(fd.get(), &in) == 0 && (in.st_mode & S_ISVTX) && in.st_uid != me && me != 0)
        return u"link of another user";
      return std::nullopt;
    }
    std::string target;
    // Counting from 0, 41 links are followed and the next is refused, which also ends a circle of
    // links.
    if (hops > 40 || !ReadLinkAt(fd.get(), name.c_str(), st, target))
      return u"link that cannot be followed";
    // A relative target starts from the link's folder: "b/c" read at /a/l becomes /a/b/c. The
    // target's folder then passes the same checks.
    return Refusal(target[0] == '/' ? target : dir + "/" + target, foldersMade, hops + 1);
  }
  if (S_ISDIR(st.st_mode))
    return u"a folder stands there";
  if (!S_ISREG(st.st_mode))
    return u"no regular file";
  // Mode bits rather than access(), which would let root through: 0444 is refused, 0644 is not.
  if ((st.st_mode & 0222) == 0)
    return u"read-only destination";
  return std::nullopt;
}

} // namespace

std::optional<UString> CopyRefusal(const UString& destination, bool foldersMade) {
  return Refusal(ToNativePath(destination), foldersMade, 0);
}

} // namespace sys
