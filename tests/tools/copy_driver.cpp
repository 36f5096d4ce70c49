// Runs one CopyFileReplacing, for the fault test and the copy benchmark.
//   kv_copy_driver [--named-temp] SOURCE DESTINATION
// Exit code 0 when the copy succeeded, 1 when it failed, 2 on wrong use.
#include <cstdio>
#include <cstring>

#include "platform/copy_file.h"
#include "platform/posix/copy_file_seam.h"
#include "platform/posix/native_path.h"

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--named-temp") == 0) {
    sys::copy_file_seam::namedTemp = true; // as on a file system without O_TMPFILE
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: %s [--named-temp] SOURCE DESTINATION\n", argv[0]);
    return 2;
  }
  return sys::CopyFileReplacing(sys::FromNativePath(argv[first]),
                                sys::FromNativePath(argv[first + 1]))
             ? 0
             : 1;
}
