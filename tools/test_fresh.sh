#!/bin/bash
# Runs the test command as a new machine would: in a fresh Debian 12 (minbase) chroot that
# has only what the README's commands install. The project goes in as committed (HEAD).
# Root only; needs debootstrap and the network to this machine's Debian mirror. Takes
# 20–30 minutes; the bare system is cached as in the package test (KV_FRESH=1 makes it anew).
#   tools/test_fresh.sh                     the whole test command
#   tools/test_fresh.sh tools/demo.sh       another of the README's commands
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/fresh_chroot.sh
. "$repo/tools/fresh_chroot.sh"
fresh_chroot_make
# What the tests need of a machine besides packages: shared memory, /sys and /run for
# namespaces and sessions; the package test's cached bare system, shared with the host's.
for m in dev/shm sys run; do
  mkdir -p "$FRESH_ROOT/$m"
  mount --bind "/$m" "$FRESH_ROOT/$m"
  FRESH_MOUNTS+=("$FRESH_ROOT/$m")
done
mkdir -p "$FRESH_CACHE" "$FRESH_ROOT$FRESH_CACHE"
mount --bind "$FRESH_CACHE" "$FRESH_ROOT$FRESH_CACHE"
FRESH_MOUNTS+=("$FRESH_ROOT$FRESH_CACHE")

mkdir -p "$FRESH_ROOT/root/project"
git -C "$repo" archive HEAD | tar -x -C "$FRESH_ROOT/root/project"
fresh_in_root apt-get update -qq
command=${1:-tools/test.sh}
echo "in the fresh chroot: $command"
set +e
fresh_in_root sh -c "cd /root/project && $command"
code=$?
set -e
echo "$command in the fresh chroot: exit code $code"
exit "$code"
