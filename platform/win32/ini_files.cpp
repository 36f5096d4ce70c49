/*
 * Reads whole files, decodes bytes in the system's ANSI code page and looks up single values in
 * profile files. ReadWholeFile returns raw bytes and leaves decoding to its caller; DecodeAnsi
 * turns such bytes into UTF-16 piece by piece. TIniFile uses neither: it keeps just the file name
 * and asks the system anew on each read, with ReadInteger built on ReadString.
 */
#include "platform/ini_files.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/exceptions.h"
#include "platform/profile_text.h"
#include "platform/win32/wide.h"

namespace sys {

namespace {

// The error code is passed in because building the message could overwrite the thread's last
// error.
[[noreturn]] void CannotOpen(const UString& fileName, DWORD error) {
  throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(error));
}

// Closes the handle on every way out, exceptions included. It cannot be copied, as two owners
// would close the same handle twice; a failed open may be held and is not closed.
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

// MultiByteToWideChar without MB_ERR_INVALID_CHARS: what the code page does not map is
// replaced, never rejected.
UString DecodeAnsi(std::string_view bytes) {
  if (bytes.empty())
    return UString();
  UString out;
  // Larger texts than an int can count go in pieces; a piece ends after a single-byte
  // character where the code page has lead bytes.
  const UINT codePage = GetACP();
  size_t start = 0;
  while (start < bytes.size()) {
    // Half of INT_MAX keeps the byte count within int, and the loop below leaves at least one
    // byte, so start always advances.
    size_t length = std::min<size_t>(bytes.size() - start, INT_MAX / 2);
    // Only a cut inside the text is moved back; the last piece keeps all its bytes. If a piece
    // would end in a lead byte, that byte starts the next piece together with its trail byte.
    if (start + length < bytes.size())
      while (length > 1 && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[start + length - 1])))
        --length;
    const char* piece = bytes.data() + start;
    // The first call only counts the UTF-16 units; the second writes them behind what is already
    // in out.
    const int n = MultiByteToWideChar(codePage, 0, piece, static_cast<int>(length), nullptr, 0);
    const size_t used = out.size();
    out.resize(used + static_cast<size_t>(n));
    MultiByteToWideChar(codePage, 0, piece, static_cast<int>(length), W(out) + used, n);
    start += length;
  }
  return out;
}

std::string ReadWholeFile(const UString& fileName) {
  const FileHandle file(CreateFileW(W(fileName), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    CannotOpen(fileName, GetLastError());
  std::string data;
  LARGE_INTEGER size;
  // The size only reserves memory. Reading goes on until a read returns nothing, so the result
  // does not depend on it.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
    data.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      // Saved first, since SysErrorMessage may change the last error before the exception takes
      // the number.
      const DWORD error = GetLastError();
      throw EInOutError(SysErrorMessage(error), static_cast<int>(error));
    }
    if (got == 0)
      break;
    data.append(buffer, got);
  }
  return data;
}

// GetPrivateProfileStringW does the reading; nothing is held between calls.
struct TIniFile::Impl {};

TIniFile::TIniFile(const UString& fileName) : fileName_(fileName) {}

TIniFile::~TIniFile() = default;

// A value longer than 2047 characters is cut, and n does not count the terminating null. A missing
// file, section or key gives the fallback.
UString TIniFile::ReadString(const UString& section, const UString& ident,
                             const UString& fallback) {
  wchar_t buffer[2048];
  const DWORD n =
      GetPrivateProfileStringW(W(section), W(ident), W(fallback), buffer, 2048, W(fileName_));
  return U(buffer, n);
}

// Text that ProfileInteger cannot read as a number gives the fallback, as an absent key does.
int32_t TIniFile::ReadInteger(const UString& section, const UString& ident, int32_t fallback) {
  return ProfileInteger(ReadString(section, ident, UString())).value_or(fallback);
}

} // namespace sys
