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
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install debootstrap dpkg-dev)" >&2; exit 2; }
done
start=$SECONDS
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF >/dev/null
ninja -C "$out" >/dev/null
rm -f "$out"/kestrovavers_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/kestrovavers_*.deb)
echo "built $deb in $((SECONDS - start)) s"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
"$root/tests/desktop/debootstrap_test.sh" "$deb"
echo "package test passed in $((SECONDS - start)) s"
