#!/bin/bash
# Installs a Debian package of KestrovaVers in a fresh Debian 12 chroot, as a new user would
# (`apt install ./kestrovavers_*.deb`), and runs the README's demo with the installed
# program under xvfb-run. Root only; needs debootstrap and network access to the mirror
# that this machine's apt uses.
#
#   tests/desktop/debootstrap_test.sh build-package/kestrovavers_1.0.0_amd64.deb
#
# The bare system is cached as tools/fresh_chroot.sh says (KV_FRESH=1 makes it anew).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "${1:?usage: $0 kestrovavers_VERSION_ARCH.deb}")
# shellcheck source=tools/fresh_chroot.sh
. "$here/../../tools/fresh_chroot.sh"
fresh_chroot_make
root=$FRESH_ROOT
work=$FRESH_WORK
cp "$deb" "$root/tmp/"
cp "$here/../../tools/make_demo.sh" "$root/tmp/make_demo.sh"

start=$SECONDS
fresh_in_root apt-get update -qq
echo "apt install ./$(basename "$deb")"
fresh_in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { tail -n 40 "$work/install.log" >&2; exit 1; }
grep -E '^(Setting up|Unpacking) kestrovavers' "$work/install.log" || true
count=$(grep -c '^Setting up' "$work/install.log")
echo "installed with $count packages in $((SECONDS - start)) s"

for f in /usr/bin/KestrovaVers /usr/share/applications/kestrovavers.desktop \
  /usr/share/icons/hicolor/scalable/apps/kestrovavers.svg \
  /usr/share/icons/hicolor/48x48/apps/kestrovavers.png \
  /usr/share/icons/hicolor/256x256/apps/kestrovavers.png \
  /usr/share/man/man1/KestrovaVers.1.gz /usr/share/doc/kestrovavers/copyright \
  /usr/share/doc/kestrovavers/changelog.gz /usr/share/doc/kestrovavers/examples/VersAction.ini; do
  [ -e "$root$f" ] || { echo "FAIL: the package did not install $f" >&2; exit 1; }
done

# The demo needs an X server: xvfb-run is the test's, not a dependency of the package.
fresh_in_root apt-get install -y -q --no-install-recommends xvfb xauth >"$work/xvfb.log" 2>&1 ||
  { tail -n 20 "$work/xvfb.log" >&2; exit 1; }

fresh_in_root sh /tmp/make_demo.sh /root/demo
set +e
fresh_in_root sh -c 'cd /root && xvfb-run -a -s "-screen 0 1366x768x24" \
  KestrovaVers /root/demo/demo.ini' >"$work/run.log" 2>&1
code=$?
set -e
for _ in $(seq 50); do [ -s "$root/root/demo/local/started.txt" ] && break; sleep 0.1; done
cat "$work/run.log"

fail=0
check() { # description, command...
  if "${@:2}"; then echo "ok: $1"; else echo "FAIL: $1" >&2; fail=1; fi
}
local_dir="$root/root/demo/local"
check "exit code 0 (was $code)" test "$code" = 0
check "the newer read-me was copied" grep -qx "version 2 of the read-me" "$local_dir/readme.txt"
check "the mask copied both libraries" test -s "$local_dir/one.dll" -a -s "$local_dir/two.dll"
check "the hidden file was left out" test ! -e "$local_dir/.hidden.dll"
check "the data folder was mirrored" test -s "$local_dir/data/images/logo.png"
check "the sample program was started with its arguments" \
  grep -qx "argument: hello from KestrovaVers" "$local_dir/started.txt"
check "the sample program was started in the local folder" \
  grep -qx "started in: /root/demo/local" "$local_dir/started.txt"
exit $fail
