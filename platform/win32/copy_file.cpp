// copy_file.h on Windows: CopyFileReplacing through a temporary file and MoveFileExW.
//
// CopyFileW into a temporary file beside the destination, whose data is
// flushed before a rename on the same handle (or MoveFileExW) puts it in the destination's place. A
// failed or interrupted copy leaves the old file whole, and no file carries the source's time
// without all of its data.
//
// A destination in use (a running program, a loaded library) cannot be replaced so. Where the
// system has a rename that replaces with POSIX semantics (Windows 10 1607 and later, on NTFS),
// it replaces the file in one step. Elsewhere the file is renamed aside under a hidden name of
// ours beside it, the copy takes its name, and the program goes on with the file it has open.
// Between the two renames the name is missing: should the copy not take it, the old file gets it
// back, and should the run be killed there, a record beside the set-aside file keeps its name so
// that the next run puts it back (TidyFolder). A set-aside file cannot be deleted while it is in
// use; later runs remove it, with any temporary a killed copy left there. A file held open
// without sharing its deletion cannot be renamed either: it stays as it was.
#include "platform/copy_file.h"
#include "platform/copy_time.h"
#include "platform/files.h"
#include "platform/once_per_folder.h"
#include "platform/win32/copy_file_seam.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/file_time.h"
#include "platform/win32/wide_path.h"

namespace sys {

namespace copy_file_seam {
SetFileInformation setFileInformation = SetFileInformationByHandle;
} // namespace copy_file_seam

namespace {

// CopyFileW refuses to overwrite these; MoveFileExW would not, and would drop the attributes.
constexpr DWORD kLeftAlone =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

// "~kv", the process id and a counter in 8 hexadecimal digits each, then ".tmp" for a copy
// being made, ".old" for a file set aside, ".nam" for the record of the name that file had.
constexpr std::u16string_view kPrefix = u"~kv";
constexpr std::u16string_view kTemporary = u".tmp";
constexpr std::u16string_view kSetAside = u".old";
constexpr std::u16string_view kRecord = u".nam";
constexpr size_t kStemLength = 3 + 16;
constexpr size_t kNameLength = kStemLength + 4;
// The longest name a folder entry can have.
constexpr size_t kMaxName = 255;

enum class Kind { none, temporary, setAside, record };

// Where the name in a path begins: after the last "\", "/" or ":".
size_t NameStart(std::u16string_view path) {
  const size_t i = path.find_last_of(u"\\/:");
  return i == path.npos ? 0 : i + 1;
}

// The folder of a path as the prefix of the names in it: empty, or ending with a delimiter.
UString FolderOf(const UString& path) {
  return path.substr(0, NameStart(path));
}

UString OurStem(const UString& folder) {
  static std::atomic<unsigned> counter{0};
  return folder + UString(kPrefix) + IntToHex(GetCurrentProcessId(), 8) + IntToHex(counter++, 8);
}

UString OurName(const UString& destination, std::u16string_view kind) {
  return OurStem(FolderOf(destination)) + UString(kind);
}

bool IsHexDigits(std::u16string_view s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
      return false;
  return true;
}

Kind KindOf(std::u16string_view name) {
  if (name.size() != kNameLength || name.substr(0, 3) != kPrefix ||
      !IsHexDigits(name.substr(3, 16)))
    return Kind::none;
  const std::u16string_view kind = name.substr(kStemLength);
  return kind == kTemporary  ? Kind::temporary
         : kind == kSetAside ? Kind::setAside
         : kind == kRecord   ? Kind::record
                             : Kind::none;
}

// Made by this process, whose copies may be using it.
bool IsOwn(std::u16string_view name) {
  return name.substr(3, 8) == IntToHex(GetCurrentProcessId(), 8);
}

// A name that a record may give back: one entry of the folder, none of ours.
bool IsPlainName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxName || name == u"." || name == u"..")
    return false;
  for (char16_t c : name)
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
      return false;
  return KindOf(name) == Kind::none;
}

bool Exists(const UString& path) {
  return GetFileAttributesW(WPath(path)) != INVALID_FILE_ATTRIBUTES;
}

bool Missing(const UString& path) {
  return GetFileAttributesW(WPath(path)) == INVALID_FILE_ATTRIBUTES &&
         GetLastError() == ERROR_FILE_NOT_FOUND;
}

void SetAttributes(const UString& path, DWORD attr) {
  SetFileAttributesW(WPath(path), attr ? attr : FILE_ATTRIBUTE_NORMAL);
}

void Discard(const UString& path) {
  SetFileAttributesW(WPath(path), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(WPath(path));
}

// A file of ours, a read-only one (a temporary of a read-only source) too. False while it is in
// use.
bool Remove(const UString& path, DWORD attr) {
  if (DeleteFileW(WPath(path)))
    return true;
  if (!(attr & FILE_ATTRIBUTE_READONLY))
    return false;
  SetAttributes(path, attr & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(WPath(path)))
    return true;
  SetAttributes(path, attr);
  return false;
}

// The record of the name of a file being set aside: the name's UTF-16 code units, on disk
// before the file goes aside. It stays open (its deletion not shared) while the file is aside,
// so that no other run takes it for stale, and goes when it is closed unless `keep`.
class Record {
public:
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  Record() = default;
  ~Record() {
    if (h_ == INVALID_HANDLE_VALUE)
      return;
    CloseHandle(h_);
    if (!keep)
      DeleteFileW(WPath(path_));
  }

  bool Write(const UString& path, std::u16string_view name) {
    if (!IsPlainName(name)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    h_ = CreateFileW(WPath(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h_ == INVALID_HANDLE_VALUE)
      return false;
    path_ = path;
    const DWORD size = static_cast<DWORD>(name.size() * sizeof(char16_t));
    DWORD written = 0;
    if (WriteFile(h_, name.data(), size, &written, nullptr) && written == size &&
        FlushFileBuffers(h_))
      return true;
    const DWORD error = GetLastError();
    CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    DeleteFileW(WPath(path_));
    SetLastError(error);
    return false;
  }

  bool keep = false;

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  UString path_;
};

std::optional<UString> ReadRecord(const UString& path) {
  const HANDLE h =
      CreateFileW(WPath(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::nullopt;
  char16_t name[kMaxName + 1];
  DWORD read = 0;
  const bool ok = ReadFile(h, name, sizeof name, &read, nullptr) && read % 2 == 0;
  CloseHandle(h);
  if (!ok || !IsPlainName(std::u16string_view(name, read / 2)))
    return std::nullopt;
  return UString(name, read / 2);
}

// The set-aside file under its name again, without the hidden attribute it got when it went
// aside (a hidden destination is never set aside). Never over a file that has the name now.
bool PutBack(const UString& aside, const UString& destination) {
  const DWORD attr = GetFileAttributesW(WPath(aside));
  if (attr == INVALID_FILE_ATTRIBUTES)
    return false;
  // Shown first: a run killed between the two steps leaves a set-aside file, not a hidden
  // destination that copies would leave alone.
  SetAttributes(aside, attr & ~FILE_ATTRIBUTE_HIDDEN);
  if (MoveFileExW(WPath(aside), WPath(destination), MOVEFILE_WRITE_THROUGH))
    return true;
  SetAttributes(aside, attr);
  return false;
}

struct Found {
  UString name;
  DWORD attr;
  Kind kind;
};

// What other runs left in the folder (empty, or ending with a delimiter): a set-aside file
// whose name is missing goes back under it, whoever set it aside (a killed run may have had
// this process's id); set-aside files no longer in use, records of files no longer aside and
// temporaries go, except this process's own, which its copies may be using. False when the
// folder could not be read.
bool Tidy(const UString& folder) {
  std::vector<Found> found;
  WIN32_FIND_DATAW d;
  const HANDLE find = FindFirstFileW(WPath(folder + UString(kPrefix) + u"*"), &d);
  if (find == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND; // read, and nothing of ours there
  do {
    const UString name = U(d.cFileName);
    const Kind kind = KindOf(name);
    if (kind != Kind::none && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      found.push_back({name, d.dwFileAttributes, kind});
  } while (FindNextFileW(find, &d));
  ::FindClose(find);

  const auto stem = [](const Found& f) {
    return std::u16string_view(f.name).substr(0, kStemLength);
  };
  std::vector<UString> aside; // the set-aside files still there, by stem
  for (const Found& f : found)
    if (f.kind == Kind::setAside)
      aside.emplace_back(stem(f));
  std::sort(aside.begin(), aside.end());
  const auto gone = [&](std::u16string_view s) {
    const auto i = std::lower_bound(aside.begin(), aside.end(), s);
    if (i != aside.end() && *i == s)
      aside.erase(i);
  };

  for (const Found& f : found) {
    if (f.kind != Kind::record || !std::binary_search(aside.begin(), aside.end(), stem(f)))
      continue;
    const std::optional<UString> name = ReadRecord(folder + f.name);
    if (name && Missing(folder + *name) &&
        PutBack(folder + UString(stem(f)) + UString(kSetAside), folder + *name))
      gone(stem(f));
  }
  for (const Found& f : found)
    if (f.kind == Kind::setAside && !IsOwn(f.name) &&
        std::binary_search(aside.begin(), aside.end(), stem(f)) && Remove(folder + f.name, f.attr))
      gone(stem(f));
  for (const Found& f : found) {
    if (IsOwn(f.name))
      continue;
    if (f.kind == Kind::temporary)
      Remove(folder + f.name, f.attr);
    // A record of a run still setting its file aside is held open and stays.
    else if (f.kind == Kind::record && !std::binary_search(aside.begin(), aside.end(), stem(f)))
      DeleteFileW(WPath(folder + f.name));
  }
  return true;
}

// Each folder is tidied once, before the first copy into it; the copies into it wait for that,
// so none of theirs is taken for a stale one. A folder that could not be read is tried again.
void TidyOnce(const UString& folder) {
  static TOncePerFolder tidied;
  const std::string key(reinterpret_cast<const char*>(folder.data()), folder.size() * 2);
  tidied.Run(key, [&folder]() -> std::optional<bool> {
    if (!Tidy(folder))
      return std::nullopt;
    return false;
  });
}

// The copy's data on disk before it gets the destination's name. CopyFileW gives the copy the
// source's attributes; a read-only one is opened for writing only for the flush.
bool Flush(const UString& path) {
  const DWORD attr = GetFileAttributesW(WPath(path));
  const bool readOnly = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY);
  if (readOnly)
    SetFileAttributesW(WPath(path), attr & ~FILE_ATTRIBUTE_READONLY);
  const HANDLE h = CreateFileW(WPath(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) {
    ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
  }
  if (readOnly)
    SetFileAttributesW(WPath(path), attr);
  return ok;
}

// A source that may have been written while CopyFileW read it gets a copy dated back
// (copy_time.h). CopyFileW gave the temporary the source's time as it found it during the copy;
// a write after that gives the source a later step, which the next run copies, so this time is
// enough, and reading it here costs no request to the source.
bool DateBack(const UString& temporary, uint64_t start) {
  const std::optional<uint64_t> time = FileWriteTime(temporary);
  if (!time)
    return false;
  const std::optional<uint64_t> back = DatedBackCopyTime(*time, start);
  return !back || SetFileWriteTime(temporary, *back);
}

// The rename that replaces with POSIX semantics. The headers declare it only for the Windows
// versions that have it; elsewhere the call fails (ERROR_INVALID_PARAMETER).
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
struct RenameInfoEx {
  DWORD Flags;
  HANDLE RootDirectory;
  DWORD FileNameLength;
  WCHAR FileName[1];
};

// The file open as `h` renamed to `destination`, replacing what has that name. FileRenameInfo's
// "replace if exists" is a BOOLEAN where FileRenameInfoEx has its flags: 1 is either.
bool RenameOpenFile(HANDLE h, const UString& destination, FILE_INFO_BY_HANDLE_CLASS kind,
                    DWORD flags, copy_file_seam::SetFileInformation set) {
  // The path as MoveFileExW takes it: a relative one from the current folder, a long one in
  // the long form.
  const UString longForm = LongPathForm(destination);
  const UString& name = longForm.empty() ? destination : longForm;
  const size_t bytes = name.size() * sizeof(WCHAR);
  const size_t size = offsetof(RenameInfoEx, FileName) + bytes + sizeof(WCHAR);
  std::vector<uint64_t> buffer((size + 7) / 8);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->Flags = flags;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  return set(h, kind, info, static_cast<DWORD>(size)) != 0;
}

// The temporary over the destination in one step: the name is never without a file.
bool ReplaceInOneStep(const UString& temporary, const UString& destination) {
  const HANDLE h = CreateFileW(WPath(temporary), DELETE | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  const bool ok = RenameOpenFile(h, destination, kFileRenameInfoEx,
                                 kRenameReplaceIfExists | kRenamePosixSemantics,
                                 copy_file_seam::setFileInformation);
  CloseHandle(h);
  return ok;
}

// The copy flushed and then under the destination's name, both on one handle: each open and
// close is a request to Wine's server, where the requests of all copies wait in turn, and this
// spares the second open that Flush and MoveFileExW would make. False where the flush failed;
// `renamed` false where the rename is left to MoveFileExW (a read-only copy, a destination in
// use, a system without this rename). MoveFileExW's write through matters only for a move to
// another volume, which this never is.
bool FlushAndRename(const UString& temporary, const UString& destination, bool& renamed) {
  renamed = false;
  const DWORD attr = GetFileAttributesW(WPath(temporary));
  if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_READONLY))
    return Flush(temporary);
  const HANDLE h =
      CreateFileW(WPath(temporary), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  const bool ok = FlushFileBuffers(h) != 0;
  const DWORD error = GetLastError();
  if (ok)
    renamed = RenameOpenFile(h, destination, FileRenameInfo, TRUE, SetFileInformationByHandle);
  CloseHandle(h);
  SetLastError(error);
  return ok;
}

// The destination in use goes aside and the copy takes its name. The set-aside file goes at
// once where nothing uses it any more.
bool ReplaceInUse(const UString& temporary, const UString& destination) {
  if (ReplaceInOneStep(temporary, destination))
    return true;
  const UString folder = FolderOf(destination);
  const UString stem = OurStem(folder);
  const UString aside = stem + UString(kSetAside);
  Record record;
  if (!record.Write(stem + UString(kRecord),
                    std::u16string_view(destination).substr(folder.size())))
    return false;
  if (!MoveFileExW(WPath(destination), WPath(aside), MOVEFILE_WRITE_THROUGH))
    return false; // held without sharing its deletion
  const DWORD attr = GetFileAttributesW(WPath(aside));
  if (attr != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(WPath(aside), attr | FILE_ATTRIBUTE_HIDDEN);
  if (!MoveFileExW(WPath(temporary), WPath(destination), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    PutBack(aside, destination);
    record.keep = Exists(aside);
    SetLastError(error);
    return false;
  }
  record.keep = !DeleteFileW(WPath(aside)) && Exists(aside);
  return true;
}

} // namespace

bool CopyFileReplacing(const UString& source, const UString& destination) {
  const DWORD existing = GetFileAttributesW(WPath(destination));
  if (existing != INVALID_FILE_ATTRIBUTES) {
    // CopyFileW refuses such a destination; a folder cannot be replaced by a file.
    if (existing & (kLeftAlone | FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }

  TidyOnce(FolderOf(destination));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t start = Ticks(now);
  UString temporary;
  for (unsigned attempt = 0;; ++attempt) {
    temporary = OurName(destination, kTemporary);
    if (CopyFileW(WPath(source), WPath(temporary), TRUE))
      break;
    const DWORD error = GetLastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 16)
      continue;
    // A folder where files can be written but not created is not written in place: a crash
    // would leave a partial file dated after its source, which no later run would repair.
    SetLastError(error);
    return false;
  }

  bool renamed = false;
  bool ok = DateBack(temporary, start) && FlushAndRename(temporary, destination, renamed);
  if (ok && !renamed &&
      !MoveFileExW(WPath(temporary), WPath(destination),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    ok = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
         existing != INVALID_FILE_ATTRIBUTES && ReplaceInUse(temporary, destination);
    if (!ok)
      SetLastError(error);
  }
  if (!ok) {
    const DWORD error = GetLastError();
    Discard(temporary);
    SetLastError(error);
  }
  return ok;
}

void TidyFolder(const UString& folder) {
  UString prefix = folder;
  if (NameStart(prefix) != prefix.size())
    prefix += u'\\';
  TidyOnce(prefix);
}

void TidyComparedFolder(const UString& folder) {
  TidyFolder(folder);
}

} // namespace sys
