// A byte that is not part of valid UTF-8 becomes U+DC80..U+DCFF and goes back out as that byte.
// UTF-16 that no name can hold (a lone surrogate outside U+DC80..U+DCFF) goes out as U+FFFD:
// such text never comes from a file name, and the system must be given some valid bytes.
#include "platform/posix/native_path.h"

#include <cstring>

namespace sys {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string ToNativePath(std::u16string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (IsHighSurrogate(c) && i + 1 < path.size() && IsLowSurrogate(path[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (path[i + 1] - 0xDC00));
      ++i;
    } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out += static_cast<char>(c - kEscapeBase);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

UString FromNativePath(std::string_view bytes) {
  UString out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const Utf8Sequence seq = ReadUtf8(s + i, n - i);
    if (seq.length == 0) {
      out += static_cast<char16_t>(kEscapeBase + s[i]);
      ++i;
      continue;
    }
    const char32_t c = seq.code;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += seq.length;
  }
  return out;
}

} // namespace sys
