// copy_refusal.h on Windows: the attributes that CopyFileW refuses to write over.
#include "platform/copy_refusal.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace sys {

std::optional<UString> CopyRefusal(const UString& destination) {
  const DWORD attributes = GetFileAttributesW(W(destination));
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return u"a folder stands there";
  if (attributes & FILE_ATTRIBUTE_READONLY)
    return u"read-only destination";
  if (attributes & FILE_ATTRIBUTE_HIDDEN)
    return u"hidden destination";
  return std::nullopt;
}

} // namespace sys
