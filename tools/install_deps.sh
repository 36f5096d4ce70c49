#!/bin/bash
# Installs the Debian packages that the project needs (as root), in two parts:
#   tools/install_deps.sh demo    building the program and running the demo
#   tools/install_deps.sh         that and everything the tests need
set -euo pipefail
part=${1:-all}
# Building (CMake, a compiler, Qt) and the demo's X server when there is no display.
demo=(
  cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools
  xvfb xauth
)
# The tests: the format check, unit tests, sanitizers and fuzzing, the desktop under Xvfb and
# Wayland, the Windows build under Wine, the Debian package and its fresh chroot, the share
# test bed and the SMB helper (libsmbclient) with a domain controller for Kerberos, the
# benchmarks' peers.
tests=(
  clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev googletest qt6-base-private-dev
  openbox xdotool x11-utils wmctrl xclip dbus dbus-x11
  python3 python3-pytest python3-xlib rsync time util-linux
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine osslsigncode icoutils
  imagemagick weston qt6-wayland dpkg-dev file lintian man-db groff-base debootstrap
  desktop-file-utils librsvg2-bin strace acl
  samba smbnetfs sshfs openssh-server openssh-client vde2 iputils-ping iproute2
  libsmbclient-dev pkg-config samba-ad-dc samba-ad-provision krb5-user
)
case $part in
  demo) packages=("${demo[@]}") ;;
  all) packages=("${demo[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [demo|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
