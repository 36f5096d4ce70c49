#!/bin/bash
# The demo: installs what is needed, builds, makes a sample versions folder and a local
# folder, and runs one update run with the window shown, ending in the start of a sample
# program. Then says what happened.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh" demo
"$root/tools/build.sh" --no-tests

demo="$root/build/demo"
"$root/tools/make_demo.sh" "$demo"
cd "$demo"

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
fi
run=("$root/build/KestrovaVers" "$demo/demo.ini")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1366x768x24" "${run[@]}")
fi
echo "running: ${run[*]}"
set +e
"${run[@]}"
code=$?
set -e
for _ in $(seq 50); do [ -s local/started.txt ] && break; sleep 0.1; done

echo
echo "exit code: $code"
echo "local folder now holds:"
(cd local && find . -type f ! -name started.txt | sort | sed 's/^\.\//  /')
echo "read-me in the local folder: $(cat local/readme.txt)"
for log in logs/*.log; do
  [ -e "$log" ] || continue
  echo "the run's log, $log:"
  sed 's/^/  /' "$log"
done
if [ -s local/started.txt ]; then
  echo "the sample program was started:"
  sed 's/^/  /' local/started.txt
else
  echo "the sample program was NOT started"
  exit 1
fi
