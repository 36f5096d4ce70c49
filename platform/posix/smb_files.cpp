#include "platform/posix/smb_files.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/exceptions.h"
#include "platform/posix/native_path.h"
#include "platform/posix/smb_client.h"
#include "platform/posix/smb_route.h"
#include "platform/sys_error.h"
#include "platform/task_group.h"
#include "platform/wildcard.h"

namespace sys::smb {

namespace {

// The attributes of the path, errno set where it names nothing.
bool Look(const SmbPath& path, Entry& entry) {
  const int error = Stat(path, entry);
  // Set on success too, so that an errno left by an earlier call is not taken for this one's.
  errno = error;
  return error == 0;
}

} // namespace

bool FileExists(const SmbPath& path) {
  Entry entry;
  return Look(path, entry) && !(entry.attr & faDirectory);
}

bool DirectoryExists(const SmbPath& path) {
  Entry entry;
  return Look(path, entry) && (entry.attr & faDirectory);
}

std::optional<uint64_t> WriteTime(const SmbPath& path, bool filesOnly) {
  Entry entry;
  if (!Look(path, entry) || (filesOnly && (entry.attr & faDirectory)))
    return std::nullopt;
  return entry.time;
}

void ChDir(const SmbPath& path) {
  Entry entry;
  int error = Stat(path, entry);
  // Stat succeeds for a plain file as well, so that case gets its own error. The current folder is
  // set only after both checks, and a throw leaves it as it was.
  if (error == 0 && !(entry.attr & faDirectory))
    error = ENOTDIR;
  if (error != 0)
    throw EInOutError(SysErrorMessage(error), error);
  SetCurrentFolder(path);
}

std::vector<TWriteTimeAhead> WriteTimesAhead(const std::vector<SmbPath>& paths,
                                             std::chrono::steady_clock::duration budget) {
  using Clock = std::chrono::steady_clock;
  // The paths by their folder, as each is spelt.
  struct Folder {
    SmbPath path;
    std::vector<std::pair<size_t, std::string>> names; // index, name as the listing has it
  };
  std::map<UString, Folder> byUrl;
  // The requests in the order of the first path each answers: a listing (`folder`) or the
  // look-up of one path.
  struct Request {
    size_t first;
    const Folder* folder;
    WorkAhead* work = nullptr; // its server's
  };
  std::vector<Request> requests;
  for (size_t index = 0; index < paths.size(); ++index) {
    const SmbPath& path = paths[index];
    if (path.rest.empty()) {
      requests.push_back({index, nullptr}); // the share itself
      continue;
    }
    const size_t cut = path.rest.rfind(u'/');
    SmbPath folder = path;
    folder.rest.erase(cut == UString::npos ? 0 : cut);
    Folder& f = byUrl[SmbUrl(folder)];
    f.path = std::move(folder);
    f.names.emplace_back(index, ToNativePath(path.rest.substr(cut + 1)));
  }
  for (const auto& [url, folder] : byUrl) {
    if (folder.names.size() >= kListedNamesOnAFarLink)
      requests.push_back({folder.names.front().first, &folder});
    else
      for (const auto& [index, name] : folder.names)
        requests.push_back({index, nullptr});
  }
  std::sort(requests.begin(), requests.end(),
            [](const Request& a, const Request& b) { return a.first < b.first; });
  // Each server is told its share of the work.
  std::map<UString, std::pair<const SmbPath*, size_t>> perServer;
  for (const Request& request : requests) {
    auto& [any, count] = perServer[UpperCase(paths[request.first].server)];
    any = &paths[request.first];
    ++count;
  }
  std::map<UString, std::unique_ptr<WorkAhead>> ahead;
  for (const auto& [server, work] : perServer)
    ahead[server] = std::make_unique<WorkAhead>(*work.first, work.second);
  for (Request& request : requests)
    request.work = ahead[UpperCase(paths[request.first].server)].get();
  // One request's answers, each with when it was asked.
  const auto ask = [&paths](const Request& request, Clock::time_point asked,
                            std::vector<TWriteTimeAhead>& answers) {
    request.work->Begin();
    if (!request.folder) {
      answers.push_back({request.first, WriteTime(paths[request.first], true), asked});
      return;
    }
    // Decided as the request begins, when the first answers may have measured the link.
    if (request.folder->names.size() < kListedNames && !WireMeasuredBound(request.folder->path)) {
      for (const auto& [index, name] : request.folder->names)
        answers.push_back({index, WriteTime(paths[index], true), Clock::now()});
      return;
    }
    std::vector<Entry> entries;
    List(request.folder->path, entries); // none where it cannot be read
    std::unordered_map<std::string_view, const Entry*> byName;
    for (const Entry& e : entries)
      byName.emplace(e.name, &e);
    for (const auto& [index, name] : request.folder->names) {
      const auto found = byName.find(name);
      if (found != byName.end() && !(found->second->attr & kDosReparsePoint)) {
        const Entry& e = *found->second;
        answers.push_back({index,
                           (e.attr & faDirectory) ? std::nullopt : std::optional<uint64_t>(e.time),
                           asked});
      } else {
        // What the listing cannot answer as a look-up would: the server may find it spelt
        // otherwise, or follow the link.
        answers.push_back({index, WriteTime(paths[index], true), Clock::now()});
      }
    }
  };
  // The budget counts from the first answer: a helper's connection before it ages no result
  // beyond the time its request began, which each result carries.
  std::mutex clock;
  std::optional<Clock::time_point> until;
  std::vector<std::vector<TWriteTimeAhead>> answers(requests.size());
  ParallelFor(
      requests.size(), 1,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const Clock::time_point asked = Clock::now();
          {
            const std::lock_guard lock(clock);
            if (until && asked >= *until)
              continue;
          }
          ask(requests[i], asked, answers[i]);
          const std::lock_guard lock(clock);
          if (!until)
            until = Clock::now() + budget;
        }
      },
      kMostReadingHelpers);
  std::vector<TWriteTimeAhead> out;
  for (auto& answer : answers)
    out.insert(out.end(), answer.begin(), answer.end());
  return out;
}

int Find(const SmbPath& folder, std::u16string_view mask, int exclude,
         std::vector<TSearchRec>& found) {
  std::vector<Entry> entries;
  if (const int error = List(folder, entries))
    return error;
  for (const Entry& e : entries) {
    // A link to a folder is passed over, as on a mount, so that a walk ends on any tree.
    if ((e.attr & faDirectory) && (e.attr & kDosReparsePoint))
      continue;
    // `exclude` is tested against these attributes, which depend on the name as well as on the
    // server's bits, and not against e.attr.
    const int attr = FindAttributes(e.attr, e.name);
    if (attr & exclude)
      continue;
    UString name = FromNativePath(e.name);
    if (!MatchesMask(name, mask))
      continue;
    TSearchRec& rec = found.emplace_back();
    rec.Name = std::move(name);
    rec.Attr = attr;
    rec.Time = e.time;
    rec.Size = (attr & faDirectory) ? 0 : static_cast<int64_t>(e.size);
  }
  // This tests the whole vector, so ENOENT for a mask without matches relies on `found` coming in
  // empty.
  return found.empty() ? ENOENT : 0;
}

int LookUp(const SmbPath& path, UString name, int exclude, TSearchRec& rec) {
  Entry e;
  if (const int error = Stat(path, e))
    return error;
  const int attr = FindAttributes(e.attr, ToNativePath(name));
  if (attr & exclude)
    return ENOENT;
  // The record carries the caller's spelling of the name, not the one in the server's entry. The
  // move has to come after ToNativePath has read the name.
  rec.Name = std::move(name);
  rec.Attr = attr;
  rec.Time = e.time;
  rec.Size = (attr & faDirectory) ? 0 : static_cast<int64_t>(e.size);
  return 0;
}

// The folder's URL, ending with "/", so that a subfolder's key is its parent's, its name and "/"
// as the read-ahead makes them.
std::string WalkKey(const SmbPath& folder) {
  std::string key = ToNativePath(SmbUrl(folder));
  if (key.back() != '/')
    key += '/';
  return key;
}

bool IsWalkKey(const std::string& key) {
  // compare stops at the key's end, so a key shorter than the prefix, even an empty one, answers
  // false.
  return key.compare(0, 6, "smb://") == 0;
}

bool ListForWalk(const std::string& key, int exclude,
                 const std::function<void(const std::string& name, int attr, uint64_t time)>& add) {
  const std::optional<SmbPath> folder = ParseSmbPath(FromNativePath(key));
  std::vector<Entry> entries;
  // Both failures are found before the first call of `add`, so false means that nothing was added.
  if (!folder || List(*folder, entries) != 0)
    return false;
  for (const Entry& e : entries) {
    if ((e.attr & faDirectory) && (e.attr & kDosReparsePoint))
      continue;
    const int attr = FindAttributes(e.attr, e.name);
    if (!(attr & exclude))
      add(e.name, attr, e.time);
  }
  return true;
}

bool FindForWalk(const std::string& key, const std::string& name, int& attr, uint64_t& time) {
  // The key ends with "/", so the name can be appended directly. Neither `exclude` nor the test
  // for folder links applies here, so a name that ListForWalk passes over can still be found.
  const std::optional<SmbPath> path = ParseSmbPath(FromNativePath(key + name));
  Entry e;
  if (!path || Stat(*path, e) != 0)
    return false;
  attr = FindAttributes(e.attr, name);
  time = e.time;
  return true;
}

std::string ReadWholeFile(const SmbPath& path, const UString& fileName) {
  FileRead read;
  Entry info;
  if (const int error = read.Open(path, info))
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(error));
  std::string data;
  // Only a head start: at most 2^26 bytes (64 MiB) are reserved on the word of the reported size,
  // and a larger file grows the string as its pieces arrive.
  data.reserve(static_cast<size_t>(std::min<uint64_t>(info.size, uint64_t(1) << 26)));
  const int error = read.Receive([&data](std::string_view piece) {
    data.append(piece);
    return 0;
  });
  // Any error throws, even the EAGAIN that CopySource::Copy lets pass for a file changed while it
  // was read, so the caller never gets partial data.
  if (error != 0)
    throw EInOutError(SysErrorMessage(error), error);
  return data;
}

} // namespace sys::smb
