/*
 * Turns messages into single stamped UTF-8 lines for a log file and works out the name a full log
 * moves to. Write flattens line breaks, puts the time in front, passes the text through LogText
 * and appends the result under a mutex. Open has to finish before other threads call Write, since
 * file_ is read without the lock.
 */
#include "platform/run_log.h"

#include <cstdio>

namespace sys {

namespace {

bool Hex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// Only for characters that Hex accepts; an uppercase digit would give a wrong value.
int HexValue(char16_t c) {
  return c <= u'9' ? c - u'0' : c - u'a' + 10;
}

// Whether the log writes `c` as an escape, leaving lone surrogates aside.
bool Escaped(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Whether the text at `at` reads as an escape that LogText makes: the backslash before it
// must then be written as an escape itself.
bool LooksEscaped(std::u16string_view text, size_t at) {
  if (at + 3 <= text.size() && text[at] == u'x' && Hex(text[at + 1]) && Hex(text[at + 2]))
    return Escaped(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
  if (at + 5 > text.size() || text[at] != u'u')
    return false;
  char32_t c = 0;
  for (size_t i = at + 1; i < at + 5; ++i) {
    if (!Hex(text[i]))
      return false;
    c = c * 16 + HexValue(text[i]);
  }
  return Escaped(c) || (c >= 0xd800 && c <= 0xdfff);
}

void AppendEscape(std::string& out, char32_t c) {
  // Six characters and the terminator fit: surrogate pairs are joined before this, so c never
  // exceeds 0xffff.
  char text[8];
  std::snprintf(text, sizeof text, c < 0x80 ? "\\x%02x" : "\\u%04x", unsigned(c));
  out += text;
}

template <typename String> String OldName(const String& name, size_t max) {
  using Char = typename String::value_type;
  const String suffix{Char('.'), Char('o'), Char('l'), Char('d')};
  if (name.size() + suffix.size() <= max)
    return name + suffix;
  uint32_t hash = 2166136261u; // FNV-1a
  for (Char c : name)
    hash = (hash ^ uint32_t(c)) * 16777619u;
  String tail(1, Char('~'));
  for (int shift = 28; shift >= 0; shift -= 4)
    tail += Char("0123456789abcdef"[(hash >> shift) & 15]);
  tail += suffix;
  // The tail takes 13 units, so a max of 255 keeps 242. If unit 242 is a UTF-8 continuation byte,
  // the loop below steps back to 241, where that character starts.
  size_t keep = max > tail.size() ? max - tail.size() : 0;
  // Not inside a character: a UTF-8 continuation byte or the low half of a surrogate pair.
  const auto inside = [](Char c) {
    return sizeof(Char) == 1 ? (c & 0xc0) == 0x80 : c >= 0xdc00 && c <= 0xdfff;
  };
  while (keep > 0 && inside(name[keep]))
    --keep;
  return name.substr(0, keep) + tail;
}

} // namespace

std::string OldLogName(std::string_view name, size_t max) {
  return OldName(std::string(name), max);
}

std::u16string OldLogName(std::u16string_view name, size_t max) {
  return OldName(std::u16string(name), max);
}

std::string LogText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
        text[i + 1] <= 0xdfff) {
      // For example, d83d de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600.
      c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    } else if ((c >= 0xd800 && c <= 0xdfff) || Escaped(c) ||
               (c == u'\\' && LooksEscaped(text, i + 1))) {
      AppendEscape(out, c);
      continue;
    }
    AppendUtf8(out, c);
  }
  return out;
}

void TRunLog::Open(const UString& path) {
  file_ = LogFile::Open(path, kRunLogLimit);
}

void TRunLog::Write(std::u16string_view text) {
  if (!file_)
    return;
  UString flat = BoxLines(text);
  // Must come before LogText, which would write a newline as \x0a.
  for (char16_t& c : flat)
    if (c == u'\n')
      c = u' ';
  std::string line = LocalTimeText();
  line += ' ';
  line += LogText(flat);
  line += '\n';
  // Taken only once the line is built, so threads wait just for the append; neighbouring stamps
  // may be slightly out of order.
  const std::lock_guard lock(mutex_);
  file_->Append(line);
}

} // namespace sys
