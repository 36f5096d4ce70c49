#!/bin/sh
# Runs the desktop tests against build/KestrovaVers (or $KV_EXE): the taskbar progress on a
# private session bus, the window at twice the scale, and a run under a headless Wayland
# compositor. Each test starts its own Xvfb, dbus-daemon or weston; pytest's options pass
# through, e.g. -k wayland -x.
# Needs: apt-get install xvfb xdotool x11-utils imagemagick dbus dbus-x11 weston qt6-wayland
#        python3-pytest
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export KV_EXE="${KV_EXE:-$repo/build/KestrovaVers}"
if [ ! -x "$KV_EXE" ]; then
  echo "run.sh: no executable at $KV_EXE; build it first or set KV_EXE" >&2
  exit 2
fi
for tool in Xvfb xdotool xwininfo xprop import dbus-daemon dbus-monitor dbus-send weston; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run.sh: $tool is missing" \
      "(apt-get install xvfb xdotool x11-utils imagemagick dbus weston)" >&2
    exit 2
  fi
done
# The system's Python, where Debian's pytest lives.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
cd "$here"
exec "$python" -m pytest -p no:cacheprovider -v -o python_files='*_test.py' "$@" "$here"
