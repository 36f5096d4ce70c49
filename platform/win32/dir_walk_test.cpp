// What the folder search's contract tests (platform/dir_walk_test.cpp) need of Windows.
#include <windows.h>

#include "platform/testing/hidden.h"
#include "platform/win32/wide_path.h"

void sys::testing::Hide(const UString& path) {
  const DWORD attr = GetFileAttributesW(WPath(path));
  if (attr != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(WPath(path), attr | FILE_ATTRIBUTE_HIDDEN);
}
