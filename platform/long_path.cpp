#include "platform/long_path.h"

namespace sys {

namespace {

bool IsDelimiter(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool IsLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The API takes such a name as the device in any folder, whatever extension follows.
bool IsDeviceName(std::u16string_view name) {
  name = name.substr(0, name.find(u'.'));
  while (!name.empty() && name.back() == u' ')
    name.remove_suffix(1);
  if (name.size() < 3 || name.size() > 7)
    return false;
  const UString upper = UpperCase(name);
  for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (upper == device)
      return true;
  const char16_t digit = upper.back();
  return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
         ((digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
          digit == u'\u00B3');
}

// The API strips these from a name; the long form keeps them.
bool EndsInDotOrBlank(std::u16string_view name) {
  return name.back() == u'.' || name.back() == u' ';
}

// The name that starts at `pos`, which moves to the delimiter after it or to the end.
std::u16string_view NextName(std::u16string_view path, size_t& pos) {
  const size_t start = pos;
  while (pos < path.size() && !IsDelimiter(path[pos]))
    ++pos;
  return path.substr(start, pos - start);
}

} // namespace

UString LongPathForm(std::u16string_view path) {
  if (path.size() < kLongPathFrom)
    return UString();
  UString out;
  size_t pos = 0;
  if (IsLetter(path[0]) && path[1] == u':' && IsDelimiter(path[2])) {
    out = u"\\\\?\\";
    out += path.substr(0, 2);
    pos = 3;
  } else if (IsDelimiter(path[0]) && IsDelimiter(path[1])) {
    // "\\?\" and "\\.\" (also with "/") are device paths; "\\\" names no server.
    if (path[2] == u'?' || path[2] == u'.' || IsDelimiter(path[2]))
      return UString();
    pos = 2;
    const std::u16string_view server = NextName(path, pos);
    if (pos == path.size())
      return UString();
    ++pos;
    const std::u16string_view share = NextName(path, pos);
    if (share.empty() || EndsInDotOrBlank(server) || EndsInDotOrBlank(share))
      return UString();
    out = u"\\\\?\\UNC\\";
    out += server;
    out += u'\\';
    out += share;
  } else {
    return UString();
  }
  out += u'\\';
  // From here `out` ends with a delimiter, and ".." never takes away the root.
  const size_t root = out.size();
  while (pos < path.size()) {
    if (IsDelimiter(path[pos])) {
      ++pos;
      continue;
    }
    const std::u16string_view name = NextName(path, pos);
    if (name == u".")
      continue;
    if (name == u"..") {
      if (out.size() > root) {
        out.pop_back();
        out.resize(out.rfind(u'\\') + 1);
      }
      continue;
    }
    if (EndsInDotOrBlank(name) || IsDeviceName(name))
      return UString();
    out += name;
    out += u'\\';
  }
  if (!IsDelimiter(path.back()) && out.size() > root)
    out.pop_back();
  return out;
}

} // namespace sys
