#!/usr/bin/env bash
# Builds the Debian packages of PC-Kestrava into build/package/:
#   kestrava-cli_VERSION_ARCH.deb  the command-line tool and the simulator (no Qt)
#   python3-kestrava_VERSION_ARCH.deb  the Python module (where pybind11 is installed)
#   kestrava_VERSION_ARCH.deb      the desktop application (needs kestrava-cli)
# It installs only what that build needs, configures the "package" preset
# (build/package-build: no tests, no benchmarks) and builds only the programs
# and files the packages hold.
#   scripts/package.sh [-j N] [--cli-only]
#     -j N        build with N jobs (default: $JOBS, else the number of processors)
#     --cli-only  build only kestrava-cli, without Qt
# Install with: sudo apt-get install ./build/package/kestrava-cli_*.deb ./build/package/kestrava_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
gui=ON
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=${2:?-j needs a number}; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --cli-only) gui=OFF; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case "$jobs" in
  ''|*[!0-9]*|0) echo "package.sh: the job count must be a number above 0, not '$jobs'" >&2; exit 2 ;;
esac

if [ "$gui" = ON ]; then
  scripts/install-deps.sh package
  targets=(kestrava-cli kestrava-sim kestrava kestrava-package-files)
else
  scripts/install-deps.sh package-cli
  targets=(kestrava-cli kestrava-sim kestrava-package-files)
fi
cmake --preset package -DKESTRAVA_BUILD_GUI=$gui >/dev/null
if grep -q '^KESTRAVA_BUILD_PYTHON:BOOL=ON' build/package-build/CMakeCache.txt; then targets+=(kestrava_python); fi
cmake --build build/package-build -j "$jobs" --target "${targets[@]}"

rm -rf build/package
mkdir -p build/package
(cd build/package-build && cpack -G DEB -B "$PWD/../package")
rm -rf build/package/_CPack_Packages
ls -1 build/package/*.deb
