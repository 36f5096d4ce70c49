// ansi.h on Windows: the code page that GetACP names.
#include "platform/ansi.h"

#include <algorithm>
#include <climits>

#include "platform/win32/wide.h"

namespace sys {

// MultiByteToWideChar without MB_ERR_INVALID_CHARS: what the code page does not map is
// replaced, never rejected.
UString DecodeAnsi(std::string_view bytes) {
  if (bytes.empty())
    return UString();
  UString out;
  // Larger texts than an int can count go in pieces; a piece ends after a single-byte
  // character where the code page has lead bytes.
  const UINT codePage = GetACP();
  size_t start = 0;
  while (start < bytes.size()) {
    size_t length = std::min<size_t>(bytes.size() - start, INT_MAX / 2);
    if (start + length < bytes.size())
      while (length > 1 && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[start + length - 1])))
        --length;
    const char* piece = bytes.data() + start;
    const int n = MultiByteToWideChar(codePage, 0, piece, static_cast<int>(length), nullptr, 0);
    const size_t used = out.size();
    out.resize(used + static_cast<size_t>(n));
    MultiByteToWideChar(codePage, 0, piece, static_cast<int>(length), W(out) + used, n);
    start += length;
  }
  return out;
}

} // namespace sys
