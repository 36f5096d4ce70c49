// settings_file.h on Windows: beside the program only.
#include "platform/settings_file.h"

#include "platform/paths.h"

namespace sys {

UString DefaultSettingsFile(const UString& programPath) {
  return SettingsFileName(programPath);
}

} // namespace sys
