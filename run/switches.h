// The two switches that change what the program does with its command line, matched on the
// first argument only, so that a normal run pays one comparison; and the version they name.
#pragma once

#include <string_view>

#include "platform/text.h"

// "--check": tell what the run would do, do nothing.
bool IsCheckSwitch(std::string_view firstArgument);
// "--version": print the program's version.
bool IsVersionSwitch(std::string_view firstArgument);

// "KestrovaVers 1.0.0": the name and the version of the build.
sys::UString VersionText();
