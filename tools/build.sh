#!/bin/bash
# Configures and builds the Linux program into build/ (build/KestrovaVers), with the unit
# tests unless --no-tests is given (the demo builds without them, and without GoogleTest).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=ON
case ${1:-} in
  "") ;;
  --no-tests) tests=OFF ;;
  *) echo "usage: $0 [--no-tests]" >&2; exit 2 ;;
esac
cd "$root"
cmake --preset default -DKV_TESTS="$tests" >/dev/null
cmake --build --preset default >/dev/null
