#!/bin/bash
# Refreshes the README's pictures, docs/progress-window.png and docs/help-screen.png: builds
# the program and runs the screenshot tests under Xvfb with Openbox, which write them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
if [ -z "${KV_EXE:-}" ]; then
  "$root/tools/build.sh"
fi
KV_SCREENSHOT_DIR="$root/docs" "$root/tests/desktop/run.sh" -k screenshot
ls -l "$root/docs/progress-window.png" "$root/docs/help-screen.png"
