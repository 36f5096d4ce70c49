// settings_file.h on Linux: beside the program first, then the system's folder.
#include "platform/settings_file.h"
#include "platform/posix/settings_file.h"

#include "platform/files.h"

namespace sys {

UString DefaultSettingsFile(const UString& programPath, const UString& systemFolder) {
  const UString beside = SettingsFileName(programPath);
  if (FileExists(beside))
    return beside;
  const UString system = systemFolder + u"/" + ExtractFileName(beside);
  return FileExists(system) ? system : beside;
}

UString DefaultSettingsFile(const UString& programPath) {
  return DefaultSettingsFile(programPath, kSystemSettingsFolder);
}

} // namespace sys
