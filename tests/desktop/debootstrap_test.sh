#!/bin/bash
# Installs a Debian package of KestrovaVers in a fresh Debian 12 chroot, as a new user would
# (`apt install ./kestrovavers_*.deb`), and runs the README's demo with the installed
# program under xvfb-run. Root only; needs debootstrap and network access to the mirror
# that this machine's apt uses.
#
#   tests/desktop/debootstrap_test.sh build-package/kestrovavers_1.0.0_amd64.deb
#
# The bare system that debootstrap makes is kept as a tarball (KV_CHROOT_CACHE, default
# /var/cache/kestrovavers-test) and unpacked afresh for every run; KV_FRESH=1 makes it anew.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "${1:?usage: $0 kestrovavers_VERSION_ARCH.deb}")
suite=bookworm
cache=${KV_CHROOT_CACHE:-/var/cache/kestrovavers-test}

# The Debian mirror that this machine's apt reads, for the suite itself (not -security or
# -updates): deb822 .sources files first, then one-line lists.
mirror_of_apt() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() { if (deb && hit && !off && uri != "") { print uri; found = 1; exit } }
      /^[[:space:]]*$/ { flush(); deb = hit = off = 0; uri = ""; next }
      /^Enabled:/ { off = tolower($2) == "no" }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) hit = 1 }
      END { if (!found) flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '$1 == "deb" {
        line = $0; sub(/\[[^]]*\]/, "", line); split(line, f); if (f[3] == suite) print f[2] }' "$f"
  done
}
mirror=$(mirror_of_apt | head -n 1)
if [ -z "$mirror" ]; then
  echo "no apt source for $suite found in /etc/apt" >&2
  exit 1
fi
echo "mirror: $mirror"

work=$(mktemp -d /var/tmp/kv-chroot.XXXXXX)
root="$work/root"
mounted=()
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

tarball="$cache/$suite-$(echo "$mirror" | md5sum | cut -c1-12).tar.gz"
mkdir -p "$cache"
if [ "${KV_FRESH:-0}" = 1 ] || [ ! -s "$tarball" ]; then
  echo "debootstrap $suite (minbase) from $mirror"
  start=$SECONDS
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
  tar -C "$root" -czf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  echo "debootstrap took $((SECONDS - start)) s"
else
  echo "unpacking the bare system from $tarball"
  mkdir -p "$root"
  tar -C "$root" -xzf "$tarball"
fi

for m in proc dev dev/pts; do
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    *) mount --bind "/$m" "$root/$m" ;;
  esac
  mounted+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No services start inside the chroot.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/"
cp "$here/../../tools/make_demo.sh" "$root/tmp/make_demo.sh"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}

start=$SECONDS
in_root apt-get update -qq
echo "apt install ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { tail -n 40 "$work/install.log" >&2; exit 1; }
grep -E '^(Setting up|Unpacking) kestrovavers' "$work/install.log" || true
count=$(grep -c '^Setting up' "$work/install.log")
echo "installed with $count packages in $((SECONDS - start)) s"

for f in /usr/bin/KestrovaVers /usr/share/applications/kestrovavers.desktop \
  /usr/share/icons/hicolor/scalable/apps/kestrovavers.svg \
  /usr/share/icons/hicolor/48x48/apps/kestrovavers.png \
  /usr/share/icons/hicolor/256x256/apps/kestrovavers.png; do
  [ -e "$root$f" ] || { echo "FAIL: the package did not install $f" >&2; exit 1; }
done

# The demo needs an X server: xvfb-run is the test's, not a dependency of the package.
in_root apt-get install -y -q --no-install-recommends xvfb xauth >"$work/xvfb.log" 2>&1 ||
  { tail -n 20 "$work/xvfb.log" >&2; exit 1; }

in_root sh /tmp/make_demo.sh /root/demo
set +e
in_root sh -c 'cd /root && xvfb-run -a -s "-screen 0 1366x768x24" \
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
