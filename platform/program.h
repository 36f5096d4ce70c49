// The program block and the run-time library's start around it: qt/program.cpp and
// win32/program.cpp, over the shared part in program.cpp. What escapes the block ends in the
// last-resort box and exit code 1; nothing escapes RunProgram.
#pragma once

namespace sys {

// Sets up the application object and the command line, runs `block` under the last-resort
// handler and gives the exit code: 0, or 1 after an error that escaped (shown in a box).
int RunProgram(int argc, char** argv, void (*block)());

} // namespace sys

namespace sys {

class WindowSystem;
class Clock;
class Shell;

// The part of RunProgram that every platform shares: the application object over the given
// services, and the last-resort handler around `block`, which shows what escaped in the
// "Application Error" box. The exit code.
int RunBlock(WindowSystem& ws, Clock& clock, Shell& shell, void (*block)());

} // namespace sys
