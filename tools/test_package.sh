#!/bin/bash
# Builds the Debian package (build-package/kestrovavers_*.deb) and tries it as a new user
# would: installs it with apt in a fresh Debian 12 chroot and runs the README's demo there.
# Root only; needs debootstrap and dpkg-dev, and the network. Takes about two minutes (the
# bare chroot is cached after the first run; KV_FRESH=1 makes it anew).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-package"
"$root/tools/install_deps.sh"
for tool in debootstrap dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (apt-get install debootstrap dpkg-dev)" >&2
    exit 2
  fi
done
start=$SECONDS
mkdir -p "$out"
log="$out/package.log"
{
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF &&
    ninja -C "$out" && rm -f "$out"/kestrovavers_*.deb && (cd "$out" && cpack -G DEB)
} >"$log" 2>&1 || { tail -n 30 "$log" >&2; echo "building the package failed ($log)" >&2; exit 1; }
deb=$(ls "$out"/kestrovavers_*.deb)
echo "built $deb in $((SECONDS - start)) s"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
"$root/tests/desktop/debootstrap_test.sh" "$deb"
echo "package test passed in $((SECONDS - start)) s"
