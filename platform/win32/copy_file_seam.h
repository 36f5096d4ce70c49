// Test seams of CopyFileReplacing on Windows. All stay at their defaults outside tests.
#pragma once

#include <windows.h>

namespace sys::copy_file_seam {

// SetFileInformationByHandle, through which a destination in use is replaced in one step where
// the system can, so a test can act as a system that can or cannot.
using SetFileInformation = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                         DWORD size);
extern SetFileInformation setFileInformation;

} // namespace sys::copy_file_seam
