#!/bin/sh
# Renders the committed PNG icons from kestrovavers.svg (Debian: librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for size in 48 256; do
  rsvg-convert -w "$size" -h "$size" kestrovavers.svg -o "kestrovavers-$size.png"
done
