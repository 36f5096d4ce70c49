/*
 * Sorts paths into SMB and local ones by their spelling, a cached look at the share's folder and
 * the current SMB folder. Route tries a full SMB path first, then joins a relative one to the
 * folder that SetCurrentFolder stored. One mutex guards both the cache and that folder.
 */
#include "platform/posix/smb_route.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/posix/native_path.h"
#include "platform/posix/smb_seam.h"

namespace sys::smb {

namespace {

std::mutex mutex;
// Whether each "//server/share" stands here, by its spelling, as Linux resolves it.
std::map<UString, bool> localShares;
// Mirrors whether `current` holds a value, so that purely local runs need no lock for it.
std::atomic<bool> hasCurrent{false};
std::optional<SmbPath> current;

bool StandsHere(const SmbPath& path) {
  const UString root = SmbLocalRoot(path);
  const std::lock_guard lock(mutex);
  const auto known = localShares.find(root);
  if (known != localShares.end())
    return known->second;
  struct stat st;
  // Any failure of stat counts as not here, and that answer too is kept until ForgetShares.
  const bool here = stat(ToNativePath(root).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  localShares.emplace(root, here);
  return here;
}

bool Separator(char16_t c) {
  return c == u'/' || c == u'\\';
}

} // namespace

std::optional<SmbPath> Route(std::u16string_view path) {
  if (path.empty())
    return std::nullopt;
  const bool twoSeparators = path.size() >= 2 && Separator(path[0]) && Separator(path[1]);
  // Only a cheap filter: "src/a" passes too, and goes on as a relative path if ParseSmbPath
  // refuses it.
  const bool scheme = path[0] == u's' || path[0] == u'S';
  if (twoSeparators || scheme) {
    if (std::optional<SmbPath> parsed = ParseSmbPath(path))
      return parsed->url || !StandsHere(*parsed) ? parsed : std::nullopt;
  }
  if (path[0] == u'/' || !hasCurrent.load(std::memory_order_acquire))
    return std::nullopt;
  const std::lock_guard lock(mutex);
  // Looked at again under the lock, since another thread may have cleared the folder after the
  // flag was read.
  if (!current)
    return std::nullopt;
  return SmbJoin(*current, path);
}

void SetCurrentFolder(std::optional<SmbPath> folder) {
  if (!folder && !hasCurrent.load(std::memory_order_acquire))
    return;
  const std::lock_guard lock(mutex);
  current = std::move(folder);
  hasCurrent.store(current.has_value(), std::memory_order_release);
}

std::optional<SmbPath> CurrentFolder() {
  if (!hasCurrent.load(std::memory_order_acquire))
    return std::nullopt;
  const std::lock_guard lock(mutex);
  return current;
}

void seam::ForgetShares() {
  const std::lock_guard lock(mutex);
  localShares.clear();
  current.reset();
  hasCurrent.store(false);
}

} // namespace sys::smb
