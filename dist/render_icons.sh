#!/bin/sh
# Renders the committed icons from kestrovavers.svg: the PNGs of the Linux package and the
# Windows program's kestrovavers.ico, 16 to 256 px; Explorer scales the 256-px one for the
# sizes between 64 and 256 (Debian: librsvg2-bin, imagemagick).
set -eu
cd "$(dirname "$0")"
for size in 48 256; do
  rsvg-convert -w "$size" -h "$size" kestrovavers.svg -o "kestrovavers-$size.png"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes="256 64 48 40 32 24 20 16"
for size in $sizes; do
  rsvg-convert -w "$size" -h "$size" kestrovavers.svg -o "$tmp/$size.png"
done
# Largest first; ImageMagick keeps the 256-px one as PNG inside, as Windows' own icons do.
convert $(for size in $sizes; do echo "$tmp/$size.png"; done) kestrovavers.ico
