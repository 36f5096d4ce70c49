/*
 * Matches switches exactly, case included; KV_VERSION must be a string literal to join the name.
 */
#include "run/switches.h"

bool IsCheckSwitch(std::string_view firstArgument) {
  return firstArgument == "--check";
}

bool IsVersionSwitch(std::string_view firstArgument) {
  return firstArgument == "--version";
}

sys::UString VersionText() {
  return u"KestrovaVers " KV_VERSION;
}
