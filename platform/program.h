// The program block and the run-time library's start around it: qt/program.cpp and
// win32/program.cpp, over the shared part in program.cpp. What escapes the block ends in the
// last-resort box and exit code 1; nothing escapes RunProgram.
#pragma once

#include <cstdio>

#include "platform/text.h"

namespace sys {

// Sets up the application object and the command line, runs `block` under the last-resort
// handler and gives the exit code: 0, or 1 after an error that escaped (shown in a box).
int RunProgram(int argc, char** argv, void (*block)());

// RunProgram for "--check [--check-output FILE] [ACTIONFILE]": `block` runs with the switches
// taken off the command line, over the check run's services (check_run.h), so it writes,
// shows and starts nothing. Its lines go to standard output (on Windows the caller's console,
// or FILE). The exit code is the check's: 0, 1 or 2, and 2 after an error that escaped.
int RunCheckProgram(int argc, char** argv, void (*block)());

// Writes the line and a line break where RunCheckProgram writes; exit code 0.
int PrintToCaller(const char* line);

} // namespace sys

namespace sys {

class WindowSystem;
class Clock;
class Shell;
class TCheckOutput;

// The part of RunProgram that every platform shares: the application object over the given
// services, and the last-resort handler around `block`, which shows what escaped in the
// "Application Error" box. The exit code.
int RunBlock(WindowSystem& ws, Clock& clock, Shell& shell, void (*block)(),
             TCheckOutput* check = nullptr);

// The part of RunCheckProgram that every platform shares, once the command line is set.
// `openOutput` gives the stream for the lines: standard output for an empty name, else the
// file of that name (null when it cannot be opened).
int RunCheckBlock(void (*block)(), std::FILE* (*openOutput)(const UString& file));

} // namespace sys
