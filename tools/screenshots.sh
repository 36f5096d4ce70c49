#!/bin/bash
# Refreshes the README's pictures, docs/progress-window.png and docs/help-screen.png: builds
# the program and runs the screenshot tests under Xvfb with Openbox, which write them; then
# docs/help-screen-windows-192dpi.png from the Windows build under Wine at 192 DPI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
if [ -z "${KV_EXE:-}" ]; then
  "$root/tools/build.sh"
fi
KV_SCREENSHOT_DIR="$root/docs" "$root/tests/desktop/run.sh" -k screenshot
"$root/tools/build_windows.sh"
KV_SCREENSHOT_DIR="$root/docs" KV_WIN_BUILD="${KV_WIN_BUILD:-$root/build-win}" \
  /usr/bin/python3 -m pytest -p no:cacheprovider -q -o python_files='*_test.py' \
  --rootdir "$root/tests/e2e/wine" --confcutdir "$root/tests/e2e/wine" \
  "$root/tests/e2e/wine/dpi_test.py" -k 192
ls -l "$root/docs/progress-window.png" "$root/docs/help-screen.png" \
  "$root/docs/help-screen-windows-192dpi.png"
