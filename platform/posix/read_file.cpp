// read_file.h on Linux: a regular file read whole through one descriptor.
#include "platform/read_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/native_path.h"
#include "platform/posix/smb_files.h"
#include "platform/posix/smb_route.h"
#include "platform/sys_error.h"

namespace sys {

namespace {

[[noreturn]] void CannotOpen(const UString& fileName, int error) {
  throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(error));
}

} // namespace

std::string ReadWholeFile(const UString& fileName) {
  if (const std::optional<SmbPath> smb = smb::Route(fileName))
    return smb::ReadWholeFile(*smb, fileName);
  const std::string native = ToNativePath(fileName);
  // The system would read the name only up to a NUL, which is another file.
  if (native.find('\0') != std::string::npos)
    CannotOpen(fileName, EINVAL);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const Fd file(open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0)
    CannotOpen(fileName, errno);
  struct stat st;
  if (fstat(file.get(), &st) != 0)
    CannotOpen(fileName, errno);
  // Only a regular file has an end: a FIFO, socket or device could block or never end.
  if (!S_ISREG(st.st_mode))
    CannotOpen(fileName, S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
  const int flags = fcntl(file.get(), F_GETFL);
  if (flags >= 0)
    fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

  std::string data;
  // The size is a hint: the file may grow or shrink while it is read, and /proc reports 0.
  size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
  data.resize(capacity);
  size_t used = 0;
  for (;;) {
    if (used == data.size())
      data.resize(data.size() + data.size() / 2);
    const ssize_t got = read(file.get(), data.data() + used, data.size() - used);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      const int error = errno;
      throw EInOutError(SysErrorMessage(error), error);
    }
    if (got == 0)
      break;
    used += static_cast<size_t>(got);
  }
  data.resize(used);
  return data;
}

} // namespace sys
