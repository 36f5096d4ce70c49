#!/bin/sh
# Makes the README's demo in folder $1: a versions folder, a local folder with an old
# read-me, a sample program that records how it was started, the action file demo.ini, and
# a logs folder for the run's log (one file per computer).
set -eu
demo=$1
rm -rf "$demo"
mkdir -p "$demo/versions/data/images" "$demo/local" "$demo/logs"
demo=$(cd "$demo" && pwd)
cd "$demo"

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
WaitTimeFile=${KV_DEMO_WAIT_FILE:-400}
WaitTime=${KV_DEMO_WAIT:-700}
LOGFILE=$demo/logs/[COMPUTERNAME].log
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
