// Linux has no NetBIOS name: the host name stands for it, cut and upper-cased as one would be.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/files.h"

namespace sys {

UString ComputerName() {
  constexpr size_t kMaxLength = 15;
  char buffer[256] = {}; // the last byte stays NUL even when the name fills the rest
  if (gethostname(buffer, sizeof buffer - 1) != 0)
    return UString();
  std::string name(buffer);
  name.resize(std::min(name.find('.'), name.size()));
  UString result = UpperCase(FromUtf8(name));
  if (result.size() > kMaxLength)
    result.resize(kMaxLength);
  return result;
}

} // namespace sys
