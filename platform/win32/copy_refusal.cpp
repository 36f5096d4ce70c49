// copy_refusal.h on Windows: the attributes that CopyFileW refuses to write over.
#include "platform/copy_refusal.h"

#include <windows.h>

#include "platform/win32/wide_path.h"

namespace sys {

// The first obstacle found is the one reported, so a destination both read-only and hidden gives
// "read-only destination". An empty result means none of these checks objects.
std::optional<UString> CopyRefusal(const UString& destination, bool foldersMade) {
  const DWORD attributes = GetFileAttributesW(WPath(destination));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const size_t cut = destination.find_last_of(u"\\/");
    // With foldersMade set, a missing folder is no refusal. A bare name such as "a.txt" has no
    // delimiter, so there is no folder to look up.
    if (foldersMade || cut == UString::npos)
      return std::nullopt;
    const UString folder = destination.substr(0, cut);
    const DWORD folderAttributes = GetFileAttributesW(WPath(folder));
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return u"no folder " + folder;
    return std::nullopt;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return u"a folder stands there";
  if (attributes & FILE_ATTRIBUTE_READONLY)
    return u"read-only destination";
  if (attributes & FILE_ATTRIBUTE_HIDDEN)
    return u"hidden destination";
  if (attributes & FILE_ATTRIBUTE_SYSTEM)
    return u"system destination";
  return std::nullopt;
}

} // namespace sys
