#!/bin/sh
# Runs the share tests against build/KestrovaVers (or $KV_EXE): the versions folder on a
# Samba share and an sshd, each mounted through FUSE (smbnetfs, sshfs) behind a link with a
# round trip of about 1 ms (share_bed.py), and over SMB without a mount through the SMB
# helper where it is built (the "direct" cases). As root; skipped without root or FUSE.
# pytest's options pass through, e.g. -k sshfs -x.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export KV_EXE="${KV_EXE:-$repo/build/KestrovaVers}"
if [ ! -x "$KV_EXE" ]; then
  echo "run.sh: no executable at $KV_EXE; build it first or set KV_EXE" >&2
  exit 2
fi
export QT_QPA_PLATFORM=offscreen
python=/usr/bin/python3
[ -x "$python" ] || python=python3
cd "$here"
exec "$python" -m pytest -p no:cacheprovider -v -rs -o python_files='*_test.py' "$@" "$here"
