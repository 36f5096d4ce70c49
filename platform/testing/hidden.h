// Hiding a test's file or folder from searches, as each system marks it: on Linux a name that
// starts with a dot is hidden already; on Windows the hidden attribute is set. Defined beside
// each system's own folder search tests.
#pragma once

#include "platform/text.h"

namespace sys::testing {

void Hide(const UString& path);

} // namespace sys::testing
