// A byte that is not part of valid UTF-8 becomes U+DC80..U+DCFF and goes back out as that byte.
// UTF-16 that no name can hold (a lone surrogate outside U+DC80..U+DCFF) goes out as U+FFFD:
// such text never comes from a file name, and the system must be given some valid bytes.
#include "platform/posix/native_path.h"

#include <cstring>

namespace sys {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `s`, or 0 when its first byte starts none.
size_t SequenceLength(const unsigned char* s, size_t left) {
  const unsigned char b = s[0];
  if (b < 0x80)
    return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF; // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0)
      low = 0xA0; // overlong
    else if (b == 0xED)
      high = 0x9F; // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0)
      low = 0x90; // overlong
    else if (b == 0xF4)
      high = 0x8F; // above U+10FFFF
  } else {
    return 0;
  }
  if (left < length || s[1] < low || s[1] > high)
    return 0;
  for (size_t i = 2; i < length; ++i)
    if (!IsContinuation(s[i]))
      return 0;
  return length;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// strerror_r comes in a GNU form (returns the text) and a POSIX form (fills the buffer).
[[maybe_unused]] const char* ErrorText(const char* result, const char*) {
  return result;
}
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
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
    const size_t length = SequenceLength(s + i, n - i);
    if (length == 0) {
      out += static_cast<char16_t>(kEscapeBase + s[i]);
      ++i;
      continue;
    }
    char32_t c;
    switch (length) {
    case 1:
      c = s[i];
      break;
    case 2:
      c = (char32_t(s[i] & 0x1F) << 6) | (s[i + 1] & 0x3F);
      break;
    case 3:
      c = (char32_t(s[i] & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      break;
    default:
      c = (char32_t(s[i] & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) |
          (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      break;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

UString SysErrorMessage(int error) {
  char buffer[256] = {};
  const char* text = ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0')
    return u"Unknown error " + IntToStr(error);
  return FromUtf8(text);
}

} // namespace sys
