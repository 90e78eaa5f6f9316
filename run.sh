#!/usr/bin/env bash
# Installs what is missing, builds, and runs PC-Kestrava on the built-in
# simulated monitor. Arguments replace the default ones, e.g.
#   ./run.sh --demo QUILLON          (desktop application)
#   ./run.sh --demo DUOBOX info      (command-line tool, when there is no display)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset ci >/dev/null
targets=(kestrava-cli)
[ -f src/app/gui/CMakeLists.txt ] && targets+=(kestrava)
cmake --build build/ci --target "${targets[@]}"
if [ -x build/ci/kestrava ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  [ $# -gt 0 ] || set -- --demo
  exec build/ci/kestrava "$@"
fi
[ -x build/ci/kestrava ] && echo "No display found: running the command-line demo instead (Ctrl-C to stop)." >&2
[ $# -gt 0 ] || set -- --demo TALVEN stream
exec build/ci/kestrava-cli "$@"
