#include "platform/files.h"

namespace sys {

// Names on Linux often have no extension: "KestrovaVers" reads "KestrovaVers.ini".
UString SettingsFileName(const UString& programPath) {
  const size_t n = programPath.size();
  const size_t slash = programPath.rfind(u'/');
  const size_t nameStart = slash == UString::npos ? 0 : slash + 1;
  if (n >= 4 && n - 4 >= nameStart && programPath[n - 4] == u'.')
    return programPath.substr(0, n - 3) + u"ini";
  return programPath + u".ini";
}

} // namespace sys
