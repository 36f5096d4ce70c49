#!/bin/bash
# Runs every fuzz target in a build folder for the given seconds each, from its seed corpus.
# Usage: tools/fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
seconds=$2
status=0
shopt -s nullglob
targets=("$dir"/*_fuzz)
((${#targets[@]})) || { echo "no fuzz targets in $dir"; exit 1; }
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  seeds=$(find "$root" \( -path "*/fuzz_corpus/$name" -o -path "*/fuzz_corpus/${name}_fuzz" \) -type d -not -path "*/build*" | head -1)
  work=$(mktemp -d)
  [ -n "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "--- $name for $seconds s"
  log="$dir/$name.log"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/$name-" \
    "$work" >"$log" 2>&1
  code=$?
  grep -E "stat::number_of_executed_units|ERROR|SUMMARY|Test unit written" "$log"
  if [ $code -ne 0 ]; then
    tail -40 "$log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
