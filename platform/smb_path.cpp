/*
 * Splits an SMB path into server, share and remaining components, and builds the URL, local and
 * display texts from them. Parsing takes server and share as one component each, then hands what
 * is left to AddComponents, which joining a relative path uses too. Both thus treat "." and ".."
 * alike, and neither can change the server or share once these are split off.
 */
#include "platform/smb_path.h"

namespace sys {

namespace {

bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

// Appends the components of `text` to `rest`, "." dropped and ".." taking one back.
void AddComponents(UString& rest, std::u16string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i]))
      ++i;
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end]))
      ++end;
    const std::u16string_view part = text.substr(i, end - i);
    i = end;
    if (part.empty() || part == u".")
      continue;
    if (part == u"..") {
      const size_t cut = rest.rfind(u'/');
      // "a/b/c" is cut at 3 and leaves "a/b"; a lone "a" has no slash and is erased from 0. An
      // empty rest stays empty, which is what stops ".." at the share.
      rest.erase(cut == UString::npos ? 0 : cut);
      continue;
    }
    if (!rest.empty())
      rest += u'/';
    rest.append(part);
  }
}

// The component that begins at `at`; `at` ends at the separator after it.
std::u16string_view Component(std::u16string_view text, size_t& at) {
  const size_t begin = at;
  while (at < text.size() && !IsSeparator(text[at]))
    ++at;
  return text.substr(begin, at - begin);
}

} // namespace

std::optional<SmbPath> ParseSmbPath(std::u16string_view path) {
  SmbPath result;
  size_t at;
  constexpr std::u16string_view kScheme = u"smb://";
  if (path.size() >= kScheme.size() && UpperCase(path.substr(0, kScheme.size())) == u"SMB://") {
    at = kScheme.size();
    result.url = true;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    at = 2;
  } else {
    return std::nullopt;
  }
  const std::u16string_view server = Component(path, at);
  if (server.empty() || at >= path.size())
    return std::nullopt;
  ++at;
  const std::u16string_view share = Component(path, at);
  if (share.empty() || share == u"." || share == u"..")
    return std::nullopt;
  result.server = UString(server);
  result.share = UString(share);
  // With nothing after the share `at` equals the length, for which substr gives an empty view
  // instead of throwing.
  AddComponents(result.rest, path.substr(at));
  return result;
}

UString SmbUrl(const SmbPath& path) {
  UString url = u"smb://" + path.server + u"/" + path.share + u"/";
  return url + path.rest;
}

UString SmbLocalRoot(const SmbPath& path) {
  return u"//" + path.server + u"/" + path.share;
}

UString SmbDisplayPath(const SmbPath& path) {
  return path.rest.empty() ? SmbLocalRoot(path) : SmbLocalRoot(path) + u"/" + path.rest;
}

// Leading separators in `relative` are skipped, so "/x" still lands below the folder.
SmbPath SmbJoin(const SmbPath& folder, std::u16string_view relative) {
  SmbPath result = folder;
  AddComponents(result.rest, relative);
  return result;
}

} // namespace sys
