// The rules of path strings, portable (paths.cpp): each takes the style of the system whose
// paths it reads, so that the rules of both systems are tested on either. The one-argument
// forms use the style of this build, which posix/files.cpp and win32/files.cpp pick.
// None of them fails or touches the file system.
#pragma once

#include "platform/text.h"

namespace sys {

// Windows: "\" and ":" end a name, drives ("C:") and network paths ("\\server\share").
// Posix: "/" alone ends a name, "//server/share" stands for a network path's drive.
enum class PathStyle { windows, posix };

extern const PathStyle kNativePathStyle;

UString ExtractFileName(const UString& path, PathStyle style);
// The folder part: everything before the last delimiter, but a delimiter that follows another
// one (or a drive's ":") stays, so "/", "//" and "C:\" keep their meaning.
UString ExtractFileDir(const UString& path, PathStyle style);
// Windows: "C:" for a path with a drive letter; "\\server\share" for a network path (the whole
// path when no backslash follows the share). Posix: "//server/share" for a path that begins
// with two slashes. Empty otherwise.
UString ExtractFileDrive(const UString& path, PathStyle style);
// Whether a path names its place without the current folder: "/..." for posix; for windows a
// path that begins with a delimiter or a drive.
bool IsAbsolutePath(const UString& path, PathStyle style);
// The folder above `path`, or empty at a root ("C:\", "\\server\share", "\") and for a name
// without a folder or with a trailing delimiter.
UString ParentFolder(const UString& path, PathStyle style);

// The default settings file of a program: beside it, with its base name and "ini". Windows
// replaces the last three characters; posix does so only where the name's fourth-last
// character is ".", else appends ".ini" ("KestrovaVers" reads "KestrovaVers.ini").
UString SettingsFileName(const UString& programPath, PathStyle style);
// A program file name without its extension, as the help text shows it: windows cuts the
// last four characters (a name of four or fewer gives nothing); posix cuts a three-character
// extension and keeps a name without one.
UString ExecutableBaseName(const UString& fileName, PathStyle style);

// The same in the style of this build.
UString ExtractFileName(const UString& path);
UString ExtractFileDir(const UString& path);
UString ExtractFileDrive(const UString& path);
bool IsAbsolutePath(const UString& path);
UString SettingsFileName(const UString& programPath);
UString ExecutableBaseName(const UString& fileName);

} // namespace sys
