#include "platform/files.h"

namespace sys {

// Programs here seldom have an extension: "KestrovaVers" stays whole, "KestrovaVers.exe" and
// "KestrovaVers.EXE" lose theirs.
UString ExecutableBaseName(const UString& fileName) {
  const size_t n = fileName.size();
  if (n >= 4 && fileName[n - 4] == u'.')
    return fileName.substr(0, n - 4);
  return fileName;
}

} // namespace sys
