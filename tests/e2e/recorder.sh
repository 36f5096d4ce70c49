#!/bin/bash
# Stands in for the launched program: records the folder it was started in and each of its
# arguments, every field ended by a NUL (so any text survives), into $KV_RECORD, or into
# recorder.out beside this script. Written whole, then renamed, so a reader never sees half.
out="${KV_RECORD:-$(dirname "$0")/recorder.out}"
{
  printf '%s\0' "$(pwd -P)"
  if [ $# -gt 0 ]; then printf '%s\0' "$@"; fi
} >"$out.part" && mv -f "$out.part" "$out"
