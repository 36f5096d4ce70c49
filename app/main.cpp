#include "app/kestrovavers.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  return sys::RunProgram(argc, argv, &KestrovaVersMain);
}
