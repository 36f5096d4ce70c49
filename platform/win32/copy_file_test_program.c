/* A program that runs for a while and does nothing, for the copy's tests of a destination that
   a running program holds. It ends by itself after a minute, should a test not end it. */
#include <windows.h>

int main(void) {
  Sleep(60000);
  return 0;
}
