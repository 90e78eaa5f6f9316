#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the main build, then
# the AddressSanitizer/UndefinedBehaviorSanitizer and ThreadSanitizer builds
# (KESTRAVA_SANITIZERS=0 skips those two). Every test runs once: tests wait
# on events (a reply, a value, the end of an exchange), not on the clock, so
# a test that fails has found a fault.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)

run_preset() {
  local preset=$1
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  echo "=== $preset tests"
  (cd "build/$preset" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_preset ci
if [ "${KESTRAVA_SANITIZERS:-1}" != 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  run_preset asan
  run_preset tsan
fi
