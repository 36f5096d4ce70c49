/*
 * Looks up one value in settings text in a single forward pass over its lines, and reads such a
 * value as an integer. FindProfileString parses nothing ahead and keeps nothing between calls: it
 * trims each line, tracks whether the wanted section is open and returns at the first matching
 * key. ProfileInteger does no lookup itself; it takes the string a caller found.
 */
#include "platform/profile_text.h"

namespace sys {

namespace {

bool IsBlank(char16_t c) {
  return c <= 0x20;
}

std::u16string_view Trimmed(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b]))
    ++b;
  while (e > b && IsBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

// `upperB` must already be in upper case, since only `a` is converted here.
bool SameName(std::u16string_view a, std::u16string_view upperB) {
  if (a.size() != upperB.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UnicodeUpperChar(a[i]) != upperB[i])
      return false;
  return true;
}

UString WithoutQuotes(std::u16string_view value) {
  // The length check keeps a lone quote from serving as both ends: a single " stays as it is,
  // while "" becomes empty.
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return UString(value);
}

} // namespace

std::optional<UString> FindProfileString(std::u16string_view text, std::u16string_view section,
                                         std::u16string_view key) {
  const UString wantedSection = UnicodeUpperCase(section);
  const UString wantedKey = UnicodeUpperCase(key);
  text = text.substr(0, text.find(u'\0'));
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos)
      end = text.size();
    const std::u16string_view line = Trimmed(text.substr(pos, end - pos));
    // At the end of the text the substr is empty and pos becomes size + 1, which ends the loop.
    pos = end + (text.substr(end, 2) == u"\r\n" ? 2 : 1);
    if (line.empty() || line.front() == u';')
      continue;
    // A "[" without "]" falls through and is read as a key line, so "[a=1" has the key "[a".
    if (line.front() == u'[') {
      const size_t close = line.find(u']');
      if (close != std::u16string_view::npos) {
        // Only the first section of a name is looked at.
        if (inSection)
          return std::nullopt;
        inSection = SameName(Trimmed(line.substr(1, close - 1)), wantedSection);
        continue;
      }
    }
    if (!inSection)
      continue;
    const size_t eq = line.find(u'=');
    if (eq != std::u16string_view::npos && SameName(Trimmed(line.substr(0, eq)), wantedKey))
      return WithoutQuotes(Trimmed(line.substr(eq + 1)));
  }
  return std::nullopt;
}

namespace {

// "0x" that the value does not begin with: behind blanks or a sign the system's reader leaves
// it alone, and the run-time library's syntax has no "0x" of its own there.
bool HasLaterHexPrefix(std::u16string_view value) {
  size_t i = 0;
  while (i < value.size() && value[i] == u' ')
    ++i;
  if (i < value.size() && (value[i] == u'+' || value[i] == u'-'))
    ++i;
  // The test i > 0 leaves a bare "0x" to TryStrToInt; "+0x1" gives i = 1 and is refused.
  return i > 0 && i + 1 < value.size() && value[i] == u'0' &&
         (value[i + 1] == u'x' || value[i + 1] == u'X');
}

} // namespace

std::optional<int32_t> ProfileInteger(std::u16string_view value) {
  if (value.size() > 2 && value[0] == u'0' && (value[1] == u'x' || value[1] == u'X'))
    return TryStrToInt(u"$" + UString(value.substr(2)));
  if (HasLaterHexPrefix(value))
    return std::nullopt;
  return TryStrToInt(value);
}

} // namespace sys
