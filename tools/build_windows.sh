#!/bin/sh
# Cross-builds KestrovaVers.exe and the unit tests for Windows with mingw-w64 into build-win/,
# then runs the unit tests under Wine on an X display of their own (Xvfb with openbox).
#   tools/build_windows.sh          build, then the unit tests
#   tools/build_windows.sh --e2e    the end-to-end tests (tests/e2e/wine) as well
# The Wine prefix lives in the build folder ($KV_WIN_BUILD/wineprefix unless WINEPREFIX is
# set) and is made once (tools/wine_prefix.sh). Needs: apt-get install cmake ninja-build
# g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine xvfb openbox; for --e2e also
# xdotool x11-utils wmctrl python3-pytest.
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

# Wine's windows wait for a window manager: a display of our own with openbox.
n=91
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
openbox_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
tries=0
until [ -e "/tmp/.X11-unix/X$n" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "build_windows.sh: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$n"
openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
sleep 1

t=$(now)
wineserver -p
status=0
wine "$build/kv_tests.exe" || status=$?
step "unit tests under Wine" "$t"

if [ "$e2e" = 1 ]; then
  t=$(now)
  wineserver -k >/dev/null 2>&1 || true
  python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  # The tests start an X session of their own.
  KV_WIN_BUILD="$build" "$python" -m pytest -p no:cacheprovider -v \
    --rootdir "$repo/tests/e2e/wine" --confcutdir "$repo/tests/e2e/wine" \
    "$repo/tests/e2e/wine" || status=$?
  step "end-to-end tests under Wine" "$t"
fi
exit "$status"
