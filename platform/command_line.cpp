/*
 * Cuts a raw command line into arguments and, separately, answers parameter queries from two
 * globals. Nothing here links the two halves: a split result reaches ParamCount and ParamStr when
 * it is handed to SetProgramArguments. The globals have no lock, so they must be set before other
 * threads query them.
 */
#include "platform/command_line.h"

namespace sys {

namespace {

UString gSelf;
std::vector<UString> gArgs;

// One argument from `p`; `p` is left after it. The end of the text, or a NUL, ends the line.
UString NextArgument(std::u16string_view line, size_t& p) {
  const size_t n = line.size();
  auto at = [&](size_t i) -> char16_t { return i < n ? line[i] : u'\0'; };
  for (;;) {
    while (at(p) != u'\0' && at(p) <= u' ')
      ++p;
    // Skips a pair only where an argument would begin: `""a` gives a, while in `"""` the third
    // quote opens an empty argument.
    if (at(p) == u'"' && at(p + 1) == u'"')
      p += 2;
    else
      break;
  }
  UString arg;
  while (at(p) > u' ') {
    if (at(p) == u'"') {
      ++p;
      while (at(p) != u'\0' && at(p) != u'"')
        arg += line[p++];
      if (at(p) != u'\0')
        ++p;
    } else {
      arg += line[p++];
    }
  }
  return arg;
}

} // namespace

std::vector<UString> SplitCommandLine(std::u16string_view line) {
  size_t p = 0;
  std::vector<UString> result{NextArgument(line, p)};
  for (UString arg; !(arg = NextArgument(line, p)).empty();)
    result.push_back(std::move(arg));
  return result;
}

void SetProgramArguments(UString self, std::vector<UString> args) {
  gSelf = std::move(self);
  gArgs = std::move(args);
}

int ParamCount() {
  int count = 0;
  while (static_cast<size_t>(count) < gArgs.size() && !gArgs[count].empty())
    ++count;
  return count;
}

UString ParamStr(int index) {
  if (index == 0)
    return gSelf;
  if (index < 0 || index > ParamCount())
    return UString();
  return gArgs[index - 1];
}

} // namespace sys
