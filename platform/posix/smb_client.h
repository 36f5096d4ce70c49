// The requests of the SMB client: a folder's listing, one name's attributes, a file's data,
// each over a helper of the path's server (smb_pool.h). Names and paths are the bytes of the
// UTF-16 text as native_path.h maps them. Fails by returning an errno value (ENOENT, EACCES,
// EHOSTUNREACH ..., ETIMEDOUT after a helper's silence, EIO for anything else); nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/find.h"
#include "platform/posix/smb_pool.h"
#include "platform/smb_path.h"

namespace sys::smb {

// The server's DOS attributes are find.h's fa* values; it also reports this one, which find.h
// has no name for.
constexpr uint32_t kDosReparsePoint = 0x400;

struct Entry {
  std::string name;  // empty for a look-up
  uint32_t attr = 0; // DOS attributes
  uint64_t size = 0;
  uint64_t time = 0; // 100-ns ticks since 1601 UTC, as the server keeps it
};

// The attributes of find.h for an entry of a share: the server's read-only, hidden, system and
// directory attributes, and hidden also for a name that begins with ".", as on a mount.
int FindAttributes(uint32_t dos, std::string_view name);

// Every entry of the folder; none when it cannot be read whole.
int List(const SmbPath& folder, std::vector<Entry>& out);
// The attributes, size and time of what the path names, a folder too.
int Stat(const SmbPath& path, Entry& out);

// One file read from the start to its end. Open asks for it and gives its size and time as
// opened; Receive then gives its data in order. A read not received to its end ends its helper.
// A file of at most 64 KiB that a listing of this process found is read as listed (the
// protocol's `P`), where the helper speaks it: one request less to the server.
class FileRead {
public:
  FileRead() = default;
  ~FileRead();
  FileRead(const FileRead&) = delete;
  FileRead& operator=(const FileRead&) = delete;

  // 0, EISDIR for a folder, or why it cannot be read.
  int Open(const SmbPath& path, Entry& info);
  // 0 once the whole file has come and stayed as opened; EAGAIN when it changed meanwhile (also
  // when fewer or more bytes came than it had); the error of `data` where it refused a piece.
  int Receive(const std::function<int(std::string_view)>& data);

private:
  Lease lease_;
  uint64_t size_ = 0;
  bool open_ = false;
};

} // namespace sys::smb
