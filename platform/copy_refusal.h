// Why a copy over a destination would be refused, told without writing: for a check run.
// posix/copy_refusal.cpp and win32/copy_refusal.cpp. Throws nothing.
#pragma once

#include <optional>

#include "platform/text.h"

namespace sys {

// The reason that CopyFileReplacing would fail on the destination side; nothing when it would
// not. A missing folder counts, unless `foldersMade` (it would be made first, as the mirroring
// makes them). Linux: a folder on the way that cannot be written in (the nearest existing one
// for folders still to be made), a link of another user
// on the way or one in a sticky folder that its owner alone may replace, a destination with
// no write bit, a folder or no regular file. Windows: a destination with the read-only or the
// hidden attribute, or a folder.
std::optional<UString> CopyRefusal(const UString& destination, bool foldersMade);

} // namespace sys
