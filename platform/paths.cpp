/*
 * Cuts path strings by the position of their delimiters. NameStart finds where the last name
 * begins, and both the file name and the folder part are cut there; the drive, parent and settings
 * rules look for delimiters themselves. ParentFolder also asks ExtractFileDrive, to recognise a
 * network root.
 */
#include "platform/paths.h"

namespace sys {

namespace {

char16_t Delimiter(PathStyle style) {
  return style == PathStyle::windows ? u'\\' : u'/';
}

// Where a name ends: also after a drive's ":" on Windows.
bool EndsName(char16_t c, PathStyle style) {
  return c == Delimiter(style) || (style == PathStyle::windows && c == u':');
}

// The start of the last name: after the last character that ends one.
size_t NameStart(const UString& path, PathStyle style) {
  size_t i = path.size();
  while (i > 0 && !EndsName(path[i - 1], style))
    --i;
  // This is 0 when nothing ends a name, so the whole path is the name, and path.size() after a
  // trailing delimiter, so the name is empty.
  return i;
}

} // namespace

UString ExtractFileName(const UString& path, PathStyle style) {
  return path.substr(NameStart(path, style));
}

UString ExtractFileDir(const UString& path, PathStyle style) {
  const size_t i = NameStart(path, style);
  if (i == 0)
    return UString();
  // The character before the name is dropped only if it is a delimiter with an ordinary character
  // before it: "C:\K\x" gives "C:\K", but "C:\x" gives "C:\" and "C:x" gives "C:".
  const size_t last = i - 1;
  if (last > 0 && path[last] == Delimiter(style) && !EndsName(path[last - 1], style))
    return path.substr(0, last);
  return path.substr(0, i);
}

UString ExtractFileDrive(const UString& path, PathStyle style) {
  const char16_t delim = Delimiter(style);
  if (style == PathStyle::windows && path.size() >= 2 && path[1] == u':')
    return path.substr(0, 2);
  if (path.size() < 2 || path[0] != delim || path[1] != delim)
    return UString();
  // The search starts behind the two leading delimiters. In "\\srv\share\dir" serverEnd is 5 and
  // shareEnd is 11, so the first 11 characters are the drive.
  const size_t serverEnd = path.find(delim, 2);
  if (serverEnd == UString::npos)
    return path;
  const size_t shareEnd = path.find(delim, serverEnd + 1);
  if (shareEnd == UString::npos)
    return path;
  return path.substr(0, shareEnd);
}

bool IsAbsolutePath(const UString& path, PathStyle style) {
  if (style == PathStyle::posix)
    return !path.empty() && path[0] == u'/';
  return (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) ||
         (path.size() >= 2 && path[1] == u':');
}

UString ParentFolder(const UString& path, PathStyle style) {
  const size_t slash = path.rfind(Delimiter(style));
  if (slash == UString::npos || slash + 1 == path.size())
    return UString();
  UString parent = path.substr(0, slash);
  // Cutting "C:\a" leaves "C:", which on Windows means the drive's current folder, so the
  // delimiter is put back.
  if (style == PathStyle::windows && !parent.empty() && parent.back() == u':')
    parent += u'\\';
  if (parent.empty() || parent == path || ExtractFileDrive(path, style) == path)
    return UString();
  return parent;
}

UString SettingsFileName(const UString& programPath, PathStyle style) {
  const size_t n = programPath.size();
  if (style == PathStyle::windows)
    return programPath.substr(0, n >= 3 ? n - 3 : 0) + u"ini";
  const size_t slash = programPath.rfind(u'/');
  const size_t nameStart = slash == UString::npos ? 0 : slash + 1;
  // The dot must lie in the name itself: in "/opt/k.d/a" the fourth-last character is a dot, but
  // it belongs to the folder, so ".ini" is appended.
  if (n >= 4 && n - 4 >= nameStart && programPath[n - 4] == u'.')
    return programPath.substr(0, n - 3) + u"ini";
  return programPath + u".ini";
}

UString ExecutableBaseName(const UString& fileName, PathStyle style) {
  const size_t n = fileName.size();
  if (style == PathStyle::windows)
    return n > 4 ? fileName.substr(0, n - 4) : UString();
  if (n >= 4 && fileName[n - 4] == u'.')
    return fileName.substr(0, n - 4);
  return fileName;
}

UString ExtractFileName(const UString& path) {
  return ExtractFileName(path, kNativePathStyle);
}
UString ExtractFileDir(const UString& path) {
  return ExtractFileDir(path, kNativePathStyle);
}
UString ExtractFileDrive(const UString& path) {
  return ExtractFileDrive(path, kNativePathStyle);
}
bool IsAbsolutePath(const UString& path) {
  return IsAbsolutePath(path, kNativePathStyle);
}
UString SettingsFileName(const UString& programPath) {
  return SettingsFileName(programPath, kNativePathStyle);
}
UString ExecutableBaseName(const UString& fileName) {
  return ExecutableBaseName(fileName, kNativePathStyle);
}

} // namespace sys
