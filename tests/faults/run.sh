#!/bin/sh
# Runs the fault tests against build/KestrovaVers (or $KV_EXE): kills during the copy and the
# mirroring, a full disk, sources that change during their copy, permissions, two programs at
# once, and hostile input. pytest's options pass through, e.g. -k kill -x.
# Headless: the program runs on Qt's offscreen platform (QT_QPA_PLATFORM=offscreen), so no X
# server is needed. Run as root for the permission cases (they run as nobody through setpriv)
# and for mounting the small tmpfs of the full-disk case (else a user namespace is tried).
# Needs: apt-get install python3-pytest util-linux time
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export KV_EXE="${KV_EXE:-$repo/build/KestrovaVers}"
if [ ! -x "$KV_EXE" ]; then
  echo "run.sh: no executable at $KV_EXE; build it first or set KV_EXE" >&2
  exit 2
fi
# The copy driver of kill_copy_test.py lies beside the executable when it was built.
export KV_BUILD_DIR="${KV_BUILD_DIR:-$(dirname "$KV_EXE")}"
export QT_QPA_PLATFORM=offscreen
# The system's Python, where Debian's pytest lives.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
cd "$here"
exec "$python" -m pytest -p no:cacheprovider -v -rs -o python_files='*_test.py' "$@" "$here"
