#!/bin/sh
# Cross-builds KestrovaVers.exe and the unit tests for Windows with mingw-w64 into build-win/,
# then runs the unit tests under Wine on an X display of their own (tests/xsession.py).
#   tools/build_windows.sh          build, then the unit tests
#   tools/build_windows.sh --e2e    the end-to-end tests (tests/e2e/wine) as well
# The Wine prefix lives in the build folder ($KV_WIN_BUILD/wineprefix unless WINEPREFIX is
# set) and is made once (tools/wine_prefix.sh). Needs: apt-get install cmake ninja-build
# g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine xvfb openbox xdotool
# x11-utils wmctrl; for --e2e also python3-pytest, osslsigncode, icoutils and openssl.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${KV_WIN_BUILD:-$repo/build-win}
e2e=0
for arg in "$@"; do
  case $arg in
  --e2e) e2e=1 ;;
  *) echo "usage: $0 [--e2e]" >&2; exit 2 ;;
  esac
done

now() { date +%s; }
step() { echo "build_windows.sh: $1: $(($(now) - $2)) s" >&2; }

t=$(now)
cmake -S "$repo" --preset mingw -B "$build"
cmake --build "$build"
step "configure and build" "$t"

export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
t=$(now)
"$repo/tools/wine_prefix.sh"
step "Wine prefix" "$t"

python=/usr/bin/python3
[ -x "$python" ] || python=python3
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT INT TERM

# Wine's windows wait for a window manager: a display of our own with openbox.
t=$(now)
status=0
"$python" "$repo/tests/xsession.py" run -- sh -c \
  'wineserver -p || exit; wine "$1"; s=$?; wineserver -k >/dev/null 2>&1; exit $s' \
  sh "$build/kv_tests.exe" || status=$?
step "unit tests under Wine" "$t"

if [ "$e2e" = 1 ]; then
  t=$(now)
  wineserver -k >/dev/null 2>&1 || true
  # The tests start an X session of their own.
  KV_WIN_BUILD="$build" "$python" -m pytest -p no:cacheprovider -v \
    -o python_files='*_test.py' --rootdir "$repo/tests/e2e/wine" \
    --confcutdir "$repo/tests/e2e/wine" "$repo/tests/e2e/wine" || status=$?
  step "end-to-end tests under Wine" "$t"
fi
exit "$status"
