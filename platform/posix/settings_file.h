// The choice of the default settings file on Linux, with the system's folder given, so that
// tests need not write /etc. Fails as platform/settings_file.h says.
#pragma once

#include "platform/text.h"

namespace sys {

// Where a package's configuration lives on Linux (dpkg does not own /usr/bin/NAME.ini).
inline constexpr char16_t kSystemSettingsFolder[] = u"/etc/kestrovavers";

UString DefaultSettingsFile(const UString& programPath, const UString& systemFolder);

} // namespace sys
