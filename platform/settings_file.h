// The default settings file, which the program reads when it is started without an argument:
// posix/settings_file.cpp and win32/settings_file.cpp. Nothing fails: a file that cannot be
// looked at counts as missing.
#pragma once

#include "platform/text.h"

namespace sys {

// Windows: beside the program (SettingsFileName). Linux: beside the program, or the link it was
// started through, where a file stands there; else the file of that name in /etc/kestrovavers
// where one stands there; else the one beside, which the caller then finds missing.
UString DefaultSettingsFile(const UString& programPath);

} // namespace sys
