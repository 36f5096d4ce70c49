#!/bin/sh
# Runs the end-to-end tests against build/KestrovaVers (or $KV_EXE). The tests start their
# own Xvfb display with openbox; pytest's options pass through, e.g. -k help -x.
# Needs: apt-get install xvfb openbox xdotool x11-utils wmctrl python3-pytest
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export KV_EXE="${KV_EXE:-$repo/build/KestrovaVers}"
if [ ! -x "$KV_EXE" ]; then
  echo "run.sh: no executable at $KV_EXE; build it first or set KV_EXE" >&2
  exit 2
fi
for tool in Xvfb openbox xdotool xwininfo xprop wmctrl xmessage; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run.sh: $tool is missing (apt-get install xvfb openbox xdotool x11-utils wmctrl)" >&2
    exit 2
  fi
done
# The system's Python, where Debian's pytest lives.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
cd "$here"
# The tests of the Windows build under Wine have their own runner.
exec "$python" -m pytest -p no:cacheprovider -v -o python_files='*_test.py' --ignore="$here/wine" "$@" "$here"
