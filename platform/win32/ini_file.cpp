// ini_file.h on Windows: GetPrivateProfileStringW.
#include "platform/ini_file.h"

#include "platform/profile_text.h"
#include "platform/win32/wide.h"

namespace sys {

// GetPrivateProfileStringW does the reading; nothing is held between calls.
struct TIniFile::Impl {};

TIniFile::TIniFile(const UString& fileName) : fileName_(fileName) {}

TIniFile::~TIniFile() = default;

UString TIniFile::ReadString(const UString& section, const UString& ident,
                             const UString& fallback) {
  // The file name as given: this call is not among those that take the long form.
  wchar_t buffer[2048];
  const DWORD n =
      GetPrivateProfileStringW(W(section), W(ident), W(fallback), buffer, 2048, W(fileName_));
  return U(buffer, n);
}

int32_t TIniFile::ReadInteger(const UString& section, const UString& ident, int32_t fallback) {
  return ProfileInteger(ReadString(section, ident, UString())).value_or(fallback);
}

} // namespace sys
