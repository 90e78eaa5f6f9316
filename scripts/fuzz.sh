#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (library and harnesses instrumented,
# AddressSanitizer and UndefinedBehaviorSanitizer on) and runs each for
# SECONDS (default 60), one after another, starting from the checked-in seed
# corpus fuzz/corpus/<target>/. Prints a table of executions, coverage and
# findings; exits 1 when any target found something. The inputs that failed
# are kept in artifacts/fuzz/ (crash-*, leak-*, timeout-*, oom-*), the logs
# beside them.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Environment: KESTRAVA_FUZZ_BUILD overrides "cmake --build" (the build
# command, given the build folder first).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build/fuzz
artifacts=artifacts/fuzz
all_targets=(fuzz_monitor_replies fuzz_stream fuzz_tcp fuzz_bgapi fuzz_snapshot fuzz_cli)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
  -DKESTRAVA_FUZZ=ON -DKESTRAVA_BUILD_GUI=OFF -DKESTRAVA_BUILD_TESTS=OFF -DKESTRAVA_BUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
${KESTRAVA_FUZZ_BUILD:-cmake --build} "$build" --target "${targets[@]}"

mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Longest input per target: the stream and TCP targets need room past the
# 16 KiB pending-text cap.
max_len() {
  case $1 in
    fuzz_stream|fuzz_tcp) echo 20000 ;;
    fuzz_snapshot) echo 2048 ;;
    fuzz_cli) echo 64 ;;
    *) echo 4096 ;;
  esac
}

rows=()
failed=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  log="$artifacts/$t.log"
  rm -f "$artifacts/$t"-*
  status=0
  "$build/fuzz/$t" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1 || true)
  cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | awk '{print $2}')
  ft=$( (grep -o 'ft: [0-9]*' "$log" || true) | tail -1 | awk '{print $2}')
  found=$(find "$artifacts" -maxdepth 1 -name "$t-*" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
    failed=1
    what=$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+|runtime error: .*|property violated: [^(]*|ERROR: libFuzzer: [a-z-]+' "$log" || true)
    rows+=("$(printf '%-22s %12s %8s %6s %7s  FOUND %s (%s)' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${what:-exit $status}" "$(find "$artifacts" -maxdepth 1 -name "$t-*" -type f | head -1)")")
  else
    rows+=("$(printf '%-22s %12s %8s %6s %7s  none' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}")")
  fi
done

echo
printf '%-22s %12s %8s %6s %7s  %s\n' target executions exec/s cov ft findings
for r in "${rows[@]}"; do echo "$r"; done
if [ "$failed" -ne 0 ]; then
  echo "Findings: inputs and logs are in $artifacts/" >&2
  exit 1
fi
