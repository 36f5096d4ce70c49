# A fresh Debian 12 (minbase) system in a temporary folder, for tests that must see a new
# machine. Sourced by bash scripts (root only; needs debootstrap and this machine's mirror):
#   fresh_chroot_make     unpacks (or makes) the bare system at $FRESH_ROOT and mounts
#                         /proc, /dev and /dev/pts; everything is undone when the script exits
#   fresh_in_root CMD...  runs CMD in it as root with a clean environment
#   FRESH_MOUNTS          mounts to undo (append your own; unmounted in reverse order)
# The bare system that debootstrap makes is kept as a tarball in $FRESH_CACHE (default
# /var/cache/kestrovavers-test); KV_FRESH=1 makes it anew.
FRESH_SUITE=bookworm
FRESH_CACHE=${KV_CHROOT_CACHE:-/var/cache/kestrovavers-test}
FRESH_MOUNTS=()

# The Debian mirror that this machine's apt reads, for the suite itself (not -security or
# -updates): deb822 .sources files first, then one-line lists.
fresh_mirror_of_apt() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$FRESH_SUITE" '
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
    awk -v suite="$FRESH_SUITE" '$1 == "deb" {
        line = $0; sub(/\[[^]]*\]/, "", line); split(line, f); if (f[3] == suite) print f[2] }' "$f"
  done
}

# shellcheck disable=SC2317 # called by the trap
fresh_cleanup() {
  local i
  for ((i = ${#FRESH_MOUNTS[@]} - 1; i >= 0; i--)); do
    umount -l "${FRESH_MOUNTS[i]}" 2>/dev/null || true
  done
  [ -n "${FRESH_WORK:-}" ] && rm -rf --one-file-system "$FRESH_WORK"
}

fresh_chroot_make() {
  local mirror tarball start m
  mirror=$(fresh_mirror_of_apt | head -n 1)
  if [ -z "$mirror" ]; then
    echo "no apt source for $FRESH_SUITE found in /etc/apt" >&2
    exit 1
  fi
  echo "mirror: $mirror"
  FRESH_WORK=$(mktemp -d /var/tmp/kv-chroot.XXXXXX)
  FRESH_ROOT="$FRESH_WORK/root"
  trap fresh_cleanup EXIT
  tarball="$FRESH_CACHE/$FRESH_SUITE-$(echo "$mirror" | md5sum | cut -c1-12).tar.gz"
  mkdir -p "$FRESH_CACHE"
  if [ "${KV_FRESH:-0}" = 1 ] || [ ! -s "$tarball" ]; then
    echo "debootstrap $FRESH_SUITE (minbase) from $mirror"
    start=$SECONDS
    debootstrap --variant=minbase "$FRESH_SUITE" "$FRESH_ROOT" "$mirror" \
      >"$FRESH_WORK/debootstrap.log" 2>&1 ||
      { tail -n 30 "$FRESH_WORK/debootstrap.log" >&2; exit 1; }
    tar -C "$FRESH_ROOT" -czf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
    echo "debootstrap took $((SECONDS - start)) s"
  else
    echo "unpacking the bare system from $tarball"
    mkdir -p "$FRESH_ROOT"
    tar -C "$FRESH_ROOT" -xzf "$tarball"
  fi
  # Its root a mount point of its own, as a machine's is: `ip -n` makes it a slave mount.
  mount --bind "$FRESH_ROOT" "$FRESH_ROOT"
  FRESH_MOUNTS+=("$FRESH_ROOT")
  for m in proc dev dev/pts; do
    case $m in
      proc) mount -t proc proc "$FRESH_ROOT/proc" ;;
      *) mount --bind "/$m" "$FRESH_ROOT/$m" ;;
    esac
    FRESH_MOUNTS+=("$FRESH_ROOT/$m")
  done
  cp /etc/resolv.conf "$FRESH_ROOT/etc/resolv.conf"
  # No services start inside the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$FRESH_ROOT/usr/sbin/policy-rc.d"
  chmod +x "$FRESH_ROOT/usr/sbin/policy-rc.d"
}

fresh_in_root() {
  chroot "$FRESH_ROOT" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}
