#!/bin/bash
# Tries the README's package section as a new administrator would. In a fresh Debian 12
# (minbase) chroot it runs the section's commands as written, from installing the build
# dependencies to `apt install` of the package; it then checks the package that came out
# (tools/check_package.sh: lintian, manual page, Depends) and installs it in a second fresh
# chroot, which has none of the build dependencies, and runs the demo with it there.
# Root only; needs debootstrap and the network to this machine's Debian mirror. The bare
# system is cached as tools/fresh_chroot.sh says (KV_FRESH=1 makes it anew).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-package/fresh"
"$root/tools/install_deps.sh"
if ! command -v debootstrap >/dev/null; then
  echo "debootstrap is missing (apt-get install debootstrap)" >&2
  exit 2
fi
start=$SECONDS

# The shell block that follows the marker line in the README.
commands=$(awk '/^<!-- package commands -->$/ { marked = 1; next }
  marked && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$root/README.md")
if [ -z "$commands" ]; then
  echo "no package commands found in README.md" >&2
  exit 1
fi
echo "the README's package commands:"
sed 's/^/  /' <<<"$commands"

rm -rf "$out"
mkdir -p "$out"
(
  # shellcheck source=tools/fresh_chroot.sh
  . "$root/tools/fresh_chroot.sh"
  fresh_chroot_make
  project="$FRESH_ROOT/root/project"
  mkdir -p "$project"
  # The working tree as it stands, without build folders and other ignored files (a copy
  # without git, as the fresh-machine test makes, holds no build folders but ours).
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
      tar --null -T - -c) | tar -x -C "$project"
  else
    (cd "$root" && tar -c --exclude='./build*' .) | tar -x -C "$project"
  fi
  # The README's commands are for a person, who answers apt's questions.
  echo 'APT::Get::Assume-Yes "true";' >"$FRESH_ROOT/etc/apt/apt.conf.d/90kv-assume-yes"
  echo "running them in the fresh chroot"
  fresh_in_root sh -exc "cd /root/project && $commands" >"$out/readme-commands.log" 2>&1 ||
    { tail -n 40 "$out/readme-commands.log" >&2; echo "FAIL: the README's package commands" \
      "failed in a fresh chroot ($out/readme-commands.log)" >&2; exit 1; }
  cp "$project"/build-package/kestrovavers_*.deb "$out/"
  test -x "$FRESH_ROOT/usr/bin/KestrovaVers" ||
    { echo "FAIL: the README's commands did not install the package" >&2; exit 1; }
  cp "$project"/build-package/kestrovavers-smb_*.deb "$out/"
  # The helper, installed beside the program, answers a hello (a frame: length, type, fields).
  hello=$(fresh_in_root sh -c 'printf "\\015\\0\\0\\0H\\001\\0\\0\\0\\0\\0\\0\\0\\210\\023\\0\\0" |
    /usr/lib/kestrovavers/kestrovavers-smb | od -An -tx1' | tr -d ' \n')
  [ "$hello" = 050000006801000000 ] ||
    { echo "FAIL: the installed SMB helper did not answer a hello (got: $hello)" >&2; exit 1; }
  echo "the SMB helper's package installed beside it and its helper answers"
  echo "the README's commands built and installed $(basename "$out"/kestrovavers_*.deb)"
)
deb=$(ls "$out"/kestrovavers_*.deb)
echo "built in the fresh chroot in $((SECONDS - start)) s"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends Recommends
"$root/tools/check_package.sh" "$deb"
"$root/tests/desktop/debootstrap_test.sh" "$deb"
echo "package test passed in $((SECONDS - start)) s"
