// What the copy's contract tests (platform/copy_file_test.cpp) need to know of each system,
// defined beside that system's own copy tests (posix/ and win32/copy_file_test.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace sys::testing {

// The ways this system's copy can make its temporary, each of which the contract tests run.
std::vector<std::string> CopyFileVariants();
// Sets the copy up to go `variant`'s way, as in a new process: no folder tidied yet.
void UseCopyFileVariant(const std::string& variant);
// Back to the way the program copies.
void EndCopyFileVariant();
// The name that a copy to `name`, killed in an earlier run, would have left its temporary
// under; `n` tells several such apart.
UString StaleTemporaryName(std::u16string_view name, int n);
// Whether a file that a reader holds open, as the C library opens files, can be replaced. On
// Windows it cannot: such a file cannot be renamed while open, nor set aside as a running
// program is, so the copy fails and leaves it whole.
bool OpenFileIsReplaced();

} // namespace sys::testing
