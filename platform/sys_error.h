// The system's message for an error code: posix/sys_error.cpp (errno) and win32/sys_error.cpp
// (GetLastError). Never fails: a code without a message reads as a text with its number.
#pragma once

#include "platform/text.h"

namespace sys {

// The text without a trailing line break; on Windows also without a trailing full stop.
UString SysErrorMessage(int code);

} // namespace sys
