// The source side of CopyFileReplacing for a file on a share read over SMB: its size and time
// as opened, its data streamed into the copy's temporary file, and whether it stayed as opened.
// Fails by returning false with errno set; nothing throws.
#pragma once

#include <sys/stat.h>

#include "platform/posix/smb_client.h"
#include "platform/smb_path.h"

namespace sys::smb {

class CopySource {
public:
  // `st` gets the size, the last-write time (also as the access time), and a mode as a mount
  // shows such a file by default: 0755, or 0555 with the read-only attribute.
  bool Open(const SmbPath& path, struct stat& st);
  // Every byte into `out`.
  bool Copy(int out);
  // After Copy: false with EAGAIN where the file changed while it was read.
  bool Unchanged() const;

private:
  FileRead read_;
  int result_ = EIO;
};

} // namespace sys::smb
