#!/bin/sh
# Signs KestrovaVers.exe (Authenticode, SHA-256) with osslsigncode, in place.
#   tools/sign_windows.sh --pkcs12 org.pfx [--pass-file FILE] [--timestamp URL] EXE
#   tools/sign_windows.sh --cert org.crt --key org.key [--pass-file FILE] [--timestamp URL] EXE
# --cert takes the certificate with its chain (PEM or DER; a PEM file may hold the chain);
# the key's or the PKCS#12 file's password is read from FILE, never from the command line.
# --timestamp asks that RFC 3161 server to countersign, so that the signature stays valid
# after the certificate expires. Sign the stripped .exe as built: changing the file after
# this breaks the signature. Needs: apt-get install osslsigncode
set -eu
usage() {
  sed -n '3,4s/^# */usage: /p' "$0" >&2
  exit 2
}
pkcs12= cert= key= pass= ts= exe=
while [ $# -gt 0 ]; do
  case $1 in
  --pkcs12) pkcs12=${2:?}; shift 2 ;;
  --cert) cert=${2:?}; shift 2 ;;
  --key) key=${2:?}; shift 2 ;;
  --pass-file) pass=${2:?}; shift 2 ;;
  --timestamp) ts=${2:?}; shift 2 ;;
  -*) usage ;;
  *) [ -z "$exe" ] || usage; exe=$1; shift ;;
  esac
done
[ -n "$exe" ] || usage
if [ -n "$pkcs12" ]; then
  [ -z "$cert$key" ] || usage
  set -- -pkcs12 "$pkcs12"
else
  [ -n "$cert" ] && [ -n "$key" ] || usage
  set -- -certs "$cert" -key "$key"
fi
[ -z "$pass" ] || set -- "$@" -readpass "$pass"
[ -z "$ts" ] || set -- "$@" -ts "$ts"
if ! command -v osslsigncode >/dev/null; then
  echo "sign_windows.sh: osslsigncode is missing (apt-get install osslsigncode)" >&2
  exit 1
fi
# Written beside it and moved over it: a failed signing leaves the .exe as it was.
tmp=$(mktemp -d "$(dirname "$exe")/.sign.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
if ! osslsigncode sign "$@" -h sha256 -n KestrovaVers -in "$exe" -out "$tmp/signed.exe" \
  >"$tmp/log" 2>&1; then
  cat "$tmp/log" >&2
  exit 1
fi
chmod --reference="$exe" "$tmp/signed.exe"
mv -f "$tmp/signed.exe" "$exe"
echo "sign_windows.sh: signed $exe"
