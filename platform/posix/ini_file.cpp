// ini_file.h on Linux: our own reader, with the rules of GetPrivateProfileStringW.
#include "platform/ini_file.h"

#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/profile_text.h"
#include "platform/read_file.h"

namespace sys {

// Nothing is held between reads: like the system's reader, each read looks at the file as it
// is then.
struct TIniFile::Impl {};

TIniFile::TIniFile(const UString& fileName) : fileName_(fileName) {}

TIniFile::~TIniFile() {
  delete impl_;
}

UString TIniFile::ReadString(const UString& section, const UString& ident,
                             const UString& fallback) {
  UString text;
  try {
    text = DecodeIniText(ReadWholeFile(fileName_));
  } catch (const Exception&) {
    return fallback; // a file that cannot be read holds no values
  }
  return FindProfileString(text, section, ident).value_or(fallback);
}

int32_t TIniFile::ReadInteger(const UString& section, const UString& ident, int32_t fallback) {
  return ProfileInteger(ReadString(section, ident, UString())).value_or(fallback);
}

} // namespace sys
