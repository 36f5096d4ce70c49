#!/bin/bash
# The demo: installs what is needed, builds, makes a sample versions folder and a local
# folder, and runs one update run with the window shown, ending in the start of a sample
# program. Then says what happened.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
"$root/tools/build.sh"

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo/versions/data/images" "$demo/local"
cd "$demo"

# The sample program: records how it was started.
cat > versions/sample-program <<'EOS'
#!/bin/sh
{ echo "started in: $(pwd)"; for a in "$@"; do echo "argument: $a"; done; } > started.txt
EOS
chmod +x versions/sample-program
echo "version 2 of the read-me" > versions/readme.txt
echo "library one, new" > versions/one.dll
echo "library two, new" > versions/two.dll
echo "hidden, never copied" > versions/.hidden.dll
echo "settings" > versions/data/settings.cfg
echo "logo" > versions/data/images/logo.png
echo "version 1 of the read-me" > local/readme.txt
touch -d '2001-01-01' local/readme.txt

cat > demo.ini <<EOS
; A demo action file
[VERSSETUP]
VERSFOLDER=$demo/versions/
LOCALFOLDER=$demo/local/
WaitTimeFile=400
WaitTime=700
[VERSFILES]
sample-program
readme.txt
*.dll
[SYNCDIRS]
SOURCEDIR=$demo/versions/data
TARGETDIR=$demo/local/data
[RUN]
FILENAME=$demo/local/sample-program
PARAMETERS=--greeting "hello from KestrovaVers"
Directory=$demo/local
EOS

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
if [ -s local/started.txt ]; then
  echo "the sample program was started:"
  sed 's/^/  /' local/started.txt
else
  echo "the sample program was NOT started"
  exit 1
fi
