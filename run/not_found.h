#pragma once

#include "platform/text.h"

// The report of a missing action file; its line breaks are LF CR, as users have seen them.
sys::UString NotFoundMessage(const sys::UString& path);
