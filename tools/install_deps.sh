#!/bin/bash
# Installs the Debian packages that building, the demo and the tests need (as root).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest
  qt6-base-dev qt6-base-dev-tools
  xvfb xauth openbox xdotool x11-utils wmctrl xclip dbus dbus-x11
  python3 python3-pytest python3-xlib rsync time util-linux
  g++-mingw-w64-x86-64-posix wine wine64
  imagemagick weston qt6-wayland dpkg-dev debootstrap desktop-file-utils librsvg2-bin strace
  samba smbnetfs sshfs openssh-server openssh-client vde2 iputils-ping
)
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
