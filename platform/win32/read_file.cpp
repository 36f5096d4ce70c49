// read_file.h on Windows: CreateFileW sharing reading only, then ReadFile.
#include "platform/read_file.h"

#include "platform/exceptions.h"
#include "platform/sys_error.h"
#include "platform/win32/wide_path.h"

namespace sys {

namespace {

// Takes the code as an argument, so that building the message cannot disturb the value reported.
[[noreturn]] void CannotOpen(const UString& fileName, DWORD error) {
  throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(error));
}

// Sole owner of the handle, so that a throw from the read loop still closes the file.
class FileHandle {
public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE)
      CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }

private:
  HANDLE h_;
};

} // namespace

// Returns the bytes undecoded. A failed open throws EFOpenError and a failed read EInOutError, so
// callers can tell them apart.
std::string ReadWholeFile(const UString& fileName) {
  // While this handle is open nobody can open the file for writing, so its content holds still
  // between reads.
  const FileHandle file(CreateFileW(WPath(fileName), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    CannotOpen(fileName, GetLastError());
  std::string data;
  LARGE_INTEGER size;
  // Only a hint for the allocation; the loop decides where the file ends.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
    data.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      throw EInOutError(SysErrorMessage(error), static_cast<int>(error));
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0)
      break;
    data.append(buffer, got);
  }
  return data;
}

} // namespace sys
