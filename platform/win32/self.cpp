#include "platform/win32/self.h"

#include "platform/command_line.h"
#include "platform/win32/wide.h"

namespace sys::win32 {

std::vector<UString> ArgumentsOf(std::u16string_view commandLine) {
  std::vector<UString> args = SplitCommandLine(commandLine);
  if (!args.empty())
    args.erase(args.begin()); // the program as written
  return args;
}

UString ModulePath() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return UString();
    // A path that did not fit comes back cut, filling the buffer.
    if (n < buffer.size() || buffer.size() > 65536)
      return U(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace sys::win32
