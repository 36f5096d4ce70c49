#pragma once

#include "platform/text.h"

// Whether the first argument asks for the help screen: the whole text, exactly.
bool IsHelpSwitch(const sys::UString& argument);
