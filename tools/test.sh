#!/bin/bash
# Every test: installs what is needed, builds the program (plain, with sanitizers, the fuzz
# targets and the Windows build), and runs the unit tests, the fuzz targets for a bounded
# time, the end-to-end tests and the fault tests. Exit code 0 only when all passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh" || exit 1
jobs=$(nproc)
passed=0
failed=0
failures=()

stage() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
  fi
}

# The builds and test runs are the presets of CMakePresets.json.
build() { # preset
  (cd "$root" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs")
}

tests() { # preset, ctest options...
  local preset=$1
  shift
  (cd "$root" && ctest --preset "$preset" -j "$jobs" "$@")
}

unit() {
  build default && tests default
}

sanitized() {
  build asan &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 tests asan
}

# The work that runs on several threads: the task group, and the copies and look-ups on it.
threads() {
  build tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 tests threads
}

# Every C and C++ file of ours as .clang-format has it (no git: a fresh copy may have none).
format() {
  (cd "$root" && find app ui run update launch platform tests bench \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | xargs -0 clang-format --dry-run --Werror)
}

fuzz() {
  build fuzz || return 1
  "$root/tools/fuzz.sh" "$root/build-fuzz" "${KV_FUZZ_SECONDS:-20}"
}

e2e() { "$root/tests/e2e/run.sh"; }

e2e_sanitized() { KV_EXE="$root/build-asan/KestrovaVers" "$root/tests/e2e/run.sh"; }

faults() { "$root/tests/faults/run.sh"; }

shares() { "$root/tests/share/run.sh"; }

windows() { "$root/tools/build_windows.sh" --e2e; }

desktop() { "$root/tests/desktop/run.sh"; }

package_checks() { "$root/tools/check_package.sh"; }

package() { "$root/tools/test_package.sh"; }

stage "format" format
stage "unit tests" unit
stage "unit tests with AddressSanitizer and UndefinedBehaviorSanitizer" sanitized
stage "threaded unit tests with ThreadSanitizer" threads
stage "fuzz targets" fuzz
stage "end-to-end tests" e2e
stage "end-to-end tests with sanitizers" e2e_sanitized
stage "desktop tests" desktop
stage "Debian package: lintian, manual page, contents" package_checks
[ -x "$root/tests/faults/run.sh" ] && stage "fault tests" faults
stage "tests over a share (SMB through smbnetfs and directly, sshfs)" shares
[ -x "$root/tools/build_windows.sh" ] && stage "Windows build and tests under Wine" windows
# Set KV_PACKAGE_TEST=0 to skip the Debian package test (it needs debootstrap and the mirror).
[ "${KV_PACKAGE_TEST:-1}" = 1 ] && stage "Debian package in a fresh chroot" package

echo
((failed)) && printf 'failed: %s\n' "${failures[@]}"
echo "stages: $passed passed, $failed failed"
((failed == 0))
