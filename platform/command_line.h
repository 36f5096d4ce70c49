// The command line as ParamCount and ParamStr give it.
#pragma once

#include <vector>

#include "platform/text.h"

namespace sys {

// Splits a raw command line by the run-time library's rule: blanks and control characters
// separate, "" between arguments is skipped, double quotes group and are dropped. The result
// stops before the first empty argument; element 0 is the program as written.
std::vector<UString> SplitCommandLine(std::u16string_view line);

// Set by the entry (and by tests): the program's own full path and its arguments.
void SetProgramArguments(UString self, std::vector<UString> args);
int ParamCount();
// 0: the program's own path; beyond ParamCount: empty.
UString ParamStr(int index);

} // namespace sys
