// The command-line split against a reference written as a state machine over the characters.
// Input: UTF-16 little-endian.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/command_line.h"

namespace {

using sys::UString;

// Collects all arguments of the line, empty ones included, and cuts the list at the end, whereas
// SplitCommandLine stops reading at the first empty one.
std::vector<UString> Reference(std::u16string_view line) {
  enum { Between, InArg, InQuote } state = Between;
  std::vector<UString> all;
  UString arg;
  for (size_t i = 0;; ++i) {
    const char16_t c = i < line.size() ? line[i] : u'\0';
    if (state == Between) {
      if (c == u'\0')
        break;
      if (c <= u' ')
        continue;
      // The pair is skipped only between arguments; in `a""b` the same two quotes open and close a
      // group, giving ab.
      if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
        ++i;
        continue;
      }
      // No `continue` here: the character that starts the argument must still pass through the
      // InArg step below.
      state = InArg;
    }
    if (state == InArg) {
      if (c == u'"') {
        state = InQuote;
      } else if (c > u' ') {
        arg += c;
      } else {
        all.push_back(std::move(arg));
        arg.clear();
        state = Between;
        if (c == u'\0')
          break;
      }
    } else if (c == u'"') {
      state = InArg;
    } else if (c == u'\0') {
      all.push_back(std::move(arg));
      break;
    } else {
      arg += c;
    }
  }
  // Element 0 stays even when empty, so an empty line gives one empty string.
  std::vector<UString> result{all.empty() ? UString() : all[0]};
  for (size_t i = 1; i < all.size() && !all[i].empty(); ++i)
    result.push_back(all[i]);
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UString line(size / 2, u'\0');
  // Puts the code units together by hand, independent of the machine's byte order; an odd last
  // byte is dropped.
  for (size_t i = 0; i < line.size(); ++i)
    line[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const std::vector<UString> args = sys::SplitCommandLine(line);
  if (args != Reference(line))
    std::abort();
  // Starts at 1 because element 0 may be empty.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].empty() || args[i].find(u'"') != UString::npos)
      std::abort();
  return 0;
}
