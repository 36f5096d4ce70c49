#!/bin/bash
# Runs every fuzz target for longer than the test command does, and prints how many inputs each
# one executed. The targets run side by side (at most one per core), each from its seed corpus
# plus what earlier long runs found (kept in BUILD_DIR/corpus-long/<target>).
# Usage: tools/fuzz_long.sh [SECONDS_PER_TARGET (default 600)] [BUILD_DIR (default build-fuzz)]
# Builds the targets with the "fuzz" preset (clang, -DKV_FUZZ=ON) into BUILD_DIR first. Exit code 0 when no
# target found a fault; a fault's input is written to BUILD_DIR/<target>-crash-*.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
dir=${2:-$root/build-fuzz}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac

cmake -S "$root" --preset fuzz -B "$dir" >/dev/null &&
  ninja -C "$dir" >/dev/null || { echo "fuzz_long.sh: cannot build the fuzz targets in $dir"; exit 1; }

shopt -s nullglob
targets=("$dir"/*_fuzz)
((${#targets[@]})) || { echo "fuzz_long.sh: no fuzz targets in $dir"; exit 1; }
slots=$(nproc)

run_one() { # target
  local target=$1 name corpus seeds
  name=$(basename "$target" _fuzz)
  corpus="$dir/corpus-long/$name"
  mkdir -p "$corpus"
  seeds=$(find "$root" \( -path "*/fuzz_corpus/$name" -o -path "*/fuzz_corpus/${name}_fuzz" \) \
    -type d -not -path "*/build*" | head -1)
  [ -n "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/$name-" \
    "$corpus" >"$dir/$name.long.log" 2>&1
  echo $? >"$dir/$name.long.rc"
}

echo "fuzzing ${#targets[@]} targets for $seconds s each, $slots at a time"
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= slots)); do wait -n; done
  run_one "$target" &
done
wait

status=0
printf '%-16s %14s %8s %s\n' target executions corpus result
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  log="$dir/$name.long.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(find "$dir/corpus-long/$name" -type f | wc -l)
  code=$(cat "$dir/$name.long.rc")
  result=ok
  if [ "$code" -ne 0 ]; then
    result="FAULT (exit $code, see $log)"
    status=1
  fi
  printf '%-16s %14s %8s %s\n' "$name" "${runs:-?}" "$units" "$result"
done
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  if [ "$(cat "$dir/$name.long.rc")" -ne 0 ]; then
    echo "--- $name"
    grep -E "ERROR|SUMMARY|Test unit written|==[0-9]+==" "$dir/$name.long.log" | head -20
  fi
done
exit $status
