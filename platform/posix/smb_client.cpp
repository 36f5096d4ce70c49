#include "platform/posix/smb_client.h"

#include <cerrno>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/find.h"
#include "platform/posix/entry_kind.h"
#include "platform/posix/native_path.h"
#include "platform/posix/smb_frames.h"
#include "platform/posix/smb_seam.h"

namespace sys::smb {

namespace {

std::string UrlOf(const SmbPath& path) {
  return ToNativePath(SmbUrl(path));
}

// The files that this process's listings found, by URL, with their size and time: a copy of one
// reads it as listed (`P`), which spares the server a look-up before its data. Only small files,
// whose data adds little to the time the pace takes for the first answer (`P`'s comes after
// the data), and a bounded number of them: one not found here costs that look-up, nothing more.
// What the listing said is only a guess that the helper checks.
class ListedFiles {
public:
  static constexpr uint64_t kLargest = 64 << 10;
  static constexpr size_t kMost = 1 << 16;

  void Remember(const std::string& folderUrl, const std::vector<Entry>& entries) {
    const std::string prefix = folderUrl.ends_with('/') ? folderUrl : folderUrl + '/';
    const std::lock_guard lock(mutex_);
    for (const Entry& e : entries) {
      if ((e.attr & (faDirectory | kDosReparsePoint)) != 0 || e.size > kLargest)
        continue;
      if (files_.size() >= kMost)
        return;
      files_[prefix + e.name] = {e.size, e.time};
    }
  }
  bool Find(const std::string& url, uint64_t& size, uint64_t& time) {
    const std::lock_guard lock(mutex_);
    const auto it = files_.find(url);
    if (it == files_.end())
      return false;
    std::tie(size, time) = it->second;
    return true;
  }
  void Forget() {
    const std::lock_guard lock(mutex_);
    files_.clear();
  }

private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> files_;
};

ListedFiles& Listed() {
  static ListedFiles listed;
  return listed;
}

// A helper of the path's server with the request sent and the first frame of its answer in
// `first`; `request` makes it for the version the helper speaks. A helper that had served
// before and has ended since is met only here: the request goes once more to a new one.
int Ask(const SmbPath& path, const std::function<std::string(uint32_t version)>& request,
        Lease& lease, std::string& first, size_t most = kMostHelpers) {
  for (int attempt = 0;; ++attempt) {
    if (const int error = Borrow(path, lease, most))
      return error;
    const bool used = lease.Used();
    const int error = lease.Ask(request(lease->Version()), first);
    if (error == 0)
      return 0;
    lease.Fail(error);
    if (error != EIO || !used || attempt > 0)
      return error;
  }
}

int Ask(const SmbPath& path, const std::string& request, Lease& lease, std::string& first,
        size_t most = kMostHelpers) {
  return Ask(
      path, [&request](uint32_t) { return request; }, lease, first, most);
}

bool ReadEntry(FrameReader& frame, Entry& entry, bool named) {
  return (!named || frame.Str(entry.name)) && frame.U32(entry.attr) && frame.U64(entry.size) &&
         frame.U64(entry.time);
}

// An answer's error; a negative one, which no errno is, as EIO.
int ErrorOf(int32_t error) {
  return error < 0 ? EIO : error;
}

// An answer of one entry (`s` of one name, `o`): its type, the error and the entry. False where
// it is not that answer whole.
bool ReadEntryAnswer(const std::string& body, char want, int& error, Entry& entry) {
  FrameReader frame(body);
  char type;
  int32_t said;
  if (!frame.Type(type) || type != want || !frame.I32(said) || !ReadEntry(frame, entry, false) ||
      !frame.AtEnd())
    return false;
  error = ErrorOf(said);
  return true;
}

} // namespace

int FindAttributes(uint32_t dos, std::string_view name) {
  int attr = static_cast<int>(dos) & (faReadOnly | faHidden | faSysFile | faDirectory);
  if (IsHiddenName(name))
    attr |= faHidden;
  return attr;
}

int List(const SmbPath& folder, std::vector<Entry>& out) {
  out.clear();
  Lease lease;
  std::string body;
  const std::string url = UrlOf(folder);
  if (const int error = Ask(folder, FrameWriter('L').Str(url).Done(), lease, body))
    return error;
  for (;;) {
    FrameReader frame(body);
    char type;
    if (!frame.Type(type))
      break;
    if (type == 'z') {
      int32_t error;
      if (!frame.I32(error) || !frame.AtEnd())
        break;
      lease.Done(ErrorOf(error));
      if (error != 0)
        out.clear();
      else
        Listed().Remember(url, out);
      return ErrorOf(error);
    }
    uint32_t count;
    if (type != 'e' || !frame.U32(count))
      break;
    for (uint32_t i = 0; i < count; ++i) {
      Entry entry;
      if (!ReadEntry(frame, entry, true))
        break;
      if (entry.name != "." && entry.name != ".." && !entry.name.empty())
        out.push_back(std::move(entry));
    }
    if (!frame.AtEnd())
      break;
    if (const int error = lease->Receive(body)) {
      lease.Fail(error);
      out.clear();
      return error;
    }
  }
  lease.Fail(EIO);
  out.clear();
  return EIO;
}

int Stat(const SmbPath& path, Entry& out) {
  Lease lease;
  std::string body;
  if (const int error = Ask(path, FrameWriter('S').U32(1).Str(UrlOf(path)).Done(), lease, body))
    return error;
  int error;
  if (!ReadEntryAnswer(body, 's', error, out)) {
    lease.Fail(EIO);
    return EIO;
  }
  lease.Done(error);
  return error;
}

// A small file not read is taken to its end, which costs less than a new helper and its
// connection; the lease of a larger one kills its helper.
FileRead::~FileRead() {
  constexpr uint64_t kDrained = 1 << 20;
  if (open_ && size_ <= kDrained)
    Receive([](std::string_view) { return 0; });
}

int FileRead::Open(const SmbPath& path, Entry& info) {
  std::string body;
  const std::string url = UrlOf(path);
  uint64_t size = 0, time = 0;
  const bool listed = Listed().Find(url, size, time);
  const auto request = [&](uint32_t version) {
    return listed && version >= 2 ? FrameWriter('P').Str(url).U64(size).U64(time).Done()
                                  : FrameWriter('R').Str(url).Done();
  };
  if (const int error = Ask(path, request, lease_, body, kMostReadingHelpers))
    return error;
  int error;
  if (!ReadEntryAnswer(body, 'o', error, info)) {
    lease_.Fail(EIO);
    return EIO;
  }
  if (error != 0) {
    lease_.Done(error);
    return error;
  }
  if (info.attr & faDirectory) {
    lease_.Fail(EISDIR);
    return EISDIR;
  }
  size_ = info.size;
  open_ = true;
  return 0;
}

int FileRead::Receive(const std::function<int(std::string_view)>& data) {
  if (!open_)
    return EIO;
  open_ = false;
  uint64_t got = 0;
  std::string body;
  for (;;) {
    if (const int error = lease_->Receive(body)) {
      lease_.Fail(error);
      return error;
    }
    FrameReader frame(body);
    char type;
    if (!frame.Type(type))
      break;
    if (type == 'd') {
      const std::string_view piece = frame.Rest();
      got += piece.size();
      if (const int error = data(piece)) {
        lease_.Fail(0); // the rest is not waited for
        return error;
      }
      continue;
    }
    int32_t error;
    if (type != 'z' || !frame.I32(error) || !frame.AtEnd())
      break;
    lease_.Done(ErrorOf(error));
    if (error == 0 && got != size_)
      return EAGAIN;
    return ErrorOf(error);
  }
  lease_.Fail(EIO);
  return EIO;
}

void seam::ForgetListedFiles() {
  Listed().Forget();
}

} // namespace sys::smb
