#!/bin/bash
# Checks the Debian package as Debian would: lintian without any error or warning, the
# manual page rendering without a groff warning, the examples and documentation in place,
# and a Depends computed from the program's libraries. The SMB helper's package
# (kestrovavers-smb_*.deb beside it, when libsmbclient-dev was there to build it) gets
# lintian, its licence and its Depends checked too.
#   tools/check_package.sh                 builds build-package/kestrovavers_*.deb first
#   tools/check_package.sh PACKAGE.deb     checks a package built elsewhere
# Needs lintian, man-db, groff and dpkg-dev (tools/install_deps.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($#)); then
  deb=$(realpath "$1")
else
  out="$root/build-package"
  log="$out/package.log"
  mkdir -p "$out"
  {
    cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF \
      -DKV_PACKAGE=ON &&
      ninja -C "$out" && rm -f "$out"/kestrovavers_*.deb "$out"/kestrovavers-smb_*.deb &&
      (cd "$out" && cpack -G DEB)
  } >"$log" 2>&1 || { tail -n 30 "$log" >&2; echo "building the package failed ($log)" >&2; exit 1; }
  deb=$(ls "$out"/kestrovavers_*.deb)
fi
echo "checking $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # description, command...
  if "${@:2}"; then echo "ok: $1"; else echo "FAIL: $1" >&2; fail=1; fi
}

# lintian warns about running as root on stderr; its tags and its exit code count.
command -v lintian >/dev/null || { echo "lintian is missing (apt-get install lintian)" >&2; exit 2; }
lintian_rc=0
tags=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>"$work/lintian.err") ||
  lintian_rc=$?
[ -n "$tags" ] && echo "$tags"
[ "$lintian_rc" = 0 ] || sed 's/^/lintian: /' "$work/lintian.err" >&2
check "lintian reports no error and no warning (exit code $lintian_rc)" \
  test "$lintian_rc" = 0 -a -z "$(grep -E '^[EW]: ' <<<"$tags")"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/kestrovavers
for f in copyright changelog.gz examples/VersAction.ini examples/KestrovaVers.ini \
  examples/app.desktop examples/kestrovavers-autostart.desktop; do
  check "the package holds /usr/share/doc/kestrovavers/$f" test -s "$doc/$f"
done
page=$work/root/usr/share/man/man1/KestrovaVers.1.gz
check "the manual page is installed gzipped" gzip -t "$page"

# man -l as a user reads it, and groff with every warning on: neither may say anything.
man_err=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/man.txt") || true
check "man -l renders the page without a message${man_err:+: $man_err}" \
  test -z "$man_err" -a -s "$work/man.txt"
groff_err=$(zcat "$page" | preconv | groff -man -Tutf8 -ww -z 2>&1) || true
check "groff -man -ww gives no warning${groff_err:+: $groff_err}" test -z "$groff_err"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" ENVIRONMENT EXAMPLES; do
  check "the page has the section $section" grep -qx "$section" "$work/man.txt"
done

depends=$(dpkg-deb -f "$deb" Depends)
check "Depends names the Qt libraries (was: $depends)" grep -q 'libqt6widgets6' <<<"$depends"
check "the desktop entry validates" \
  desktop-file-validate "$work/root/usr/share/applications/kestrovavers.desktop"
check "the program's package holds no SMB helper and needs no libsmbclient" \
  test ! -e "$work/root/usr/lib/kestrovavers/kestrovavers-smb" -a -z "$(grep smbclient <<<"$depends")"

helper=$(ls "$(dirname "$deb")"/kestrovavers-smb_*.deb 2>/dev/null || true)
if [ -z "$helper" ]; then
  echo "no kestrovavers-smb package beside it (built only with libsmbclient-dev): not checked"
  exit $fail
fi
echo "checking $helper"
helper_rc=0
tags=$(lintian --fail-on error,warning --tag-display-limit 0 "$helper" 2>"$work/lintian.err") ||
  helper_rc=$?
[ -n "$tags" ] && echo "$tags"
[ "$helper_rc" = 0 ] || sed 's/^/lintian: /' "$work/lintian.err" >&2
check "lintian reports no error and no warning for the helper (exit code $helper_rc)" \
  test "$helper_rc" = 0 -a -z "$(grep -E '^[EW]: ' <<<"$tags")"
dpkg-deb -x "$helper" "$work/helper"
check "the helper is /usr/lib/kestrovavers/kestrovavers-smb" \
  test -x "$work/helper/usr/lib/kestrovavers/kestrovavers-smb"
hdoc=$work/helper/usr/share/doc/kestrovavers-smb
check "the helper's copyright names GPL-3.0-or-later for all its files" \
  grep -qx "License: GPL-3.0-or-later" "$hdoc/copyright"
check "the helper's changelog is installed gzipped" gzip -t "$hdoc/changelog.gz"
hdepends=$(dpkg-deb -f "$helper" Depends)
check "the helper's Depends names libsmbclient (was: $hdepends)" grep -q 'libsmbclient' <<<"$hdepends"
exit $fail
