/*
 * Passes the program block to the normal runner, unless the first argument is a version or check
 * switch.
 */
#include "app/kestrovavers.h"
#include "platform/program.h"
#include "run/switches.h"

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] == '-') {
    if (IsVersionSwitch(argv[1]))
      return sys::PrintToCaller(sys::ToUtf8(VersionText()).c_str());
    if (IsCheckSwitch(argv[1]))
      return sys::RunCheckProgram(argc, argv, &KestrovaVersMain);
  }
  return sys::RunProgram(argc, argv, &KestrovaVersMain);
}
