// Which paths the file functions read over SMB: a path that ParseSmbPath takes (smb_path.h),
// written as "smb://", or whose "//server/share" folder does not exist here (no mount; decided
// once per share and process), and a relative path while an SMB folder is current. A share
// that stands here (mounted in its own place) is read as any local folder. Nothing fails.
#pragma once

#include <optional>
#include <string_view>

#include "platform/smb_path.h"
#include "platform/text.h"

namespace sys::smb {

// The SMB path that `path` names, or nothing for a local path.
std::optional<SmbPath> Route(std::u16string_view path);

// The current folder, where ChDir made an SMB folder current; a local ChDir ends it.
void SetCurrentFolder(std::optional<SmbPath> folder);
std::optional<SmbPath> CurrentFolder();

} // namespace sys::smb
