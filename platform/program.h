// The program block and the run-time library's start around it.
#pragma once

namespace sys {

// Sets up the application object and the command line, runs `block` under the last-resort
// handler and gives the exit code: 0, or 1 after an error that escaped (shown in a box).
int RunProgram(int argc, char** argv, void (*block)());

} // namespace sys
