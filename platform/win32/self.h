// ParamStr on Windows: the program's own split rule over the raw command line, and the
// executable's full path as the system reports it.
#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"

namespace sys::win32 {

// The arguments after the program's own name in a raw command line.
std::vector<UString> ArgumentsOf(std::u16string_view commandLine);
// GetModuleFileNameW of the executable, with a buffer that grows until the path fits.
UString ModulePath();

} // namespace sys::win32
