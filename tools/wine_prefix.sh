#!/bin/sh
# Makes the Wine prefix $WINEPREFIX once and gives it the raster fonts Windows has.
# Wine 8 looks for them only in the prefix's Fonts folder, never in /usr/share/wine/fonts,
# so without the copy "MS Sans Serif" falls back to an antialiased TrueType face.
# Needs: apt-get install wine wine64 fonts-wine
set -eu
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
fonts=/usr/share/wine/fonts
if [ ! -d "$fonts" ]; then
  echo "wine_prefix.sh: $fonts is missing (apt-get install fonts-wine)" >&2
  exit 1
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
# Files of the prefix's own are kept.
cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
