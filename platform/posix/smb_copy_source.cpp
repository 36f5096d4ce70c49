#include "platform/posix/smb_copy_source.h"

#include <unistd.h>

#include <cerrno>

#include "platform/find.h"
#include "platform/posix/file_time.h"

namespace sys::smb {

bool CopySource::Open(const SmbPath& path, struct stat& st) {
  Entry info;
  if (const int error = read_.Open(path, info)) {
    errno = error;
    return false;
  }
  st = {};
  st.st_mode = S_IFREG | ((info.attr & faReadOnly) ? 0555 : 0755);
  st.st_size = static_cast<off_t>(info.size);
  st.st_mtim = TimespecFromFileTime(info.time);
  st.st_atim = st.st_mtim;
  return true;
}

bool CopySource::Copy(int out) {
  result_ = read_.Receive([out](std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = write(out, piece.data(), piece.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return n < 0 ? errno : EIO;
      piece.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
  });
  // The data that came is in the file; whether it is all of the file as opened is for
  // Unchanged to say, after the time is set, as for a file here.
  if (result_ == 0 || result_ == EAGAIN)
    return true;
  errno = result_;
  return false;
}

bool CopySource::Unchanged() const {
  errno = result_;
  return result_ == 0;
}

} // namespace sys::smb
