#!/usr/bin/env bash
# Builds the Debian package of PC-Kestrava: installs what is missing, builds
# the ci preset and writes build/package/kestrava_VERSION_ARCH.deb.
# Install it with: sudo apt-get install ./build/package/kestrava_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset ci >/dev/null
cmake --build build/ci -j "$(nproc)"
mkdir -p build/package
(cd build/ci && cpack -G DEB -B "$PWD/../package")
rm -rf build/package/_CPack_Packages
ls -1 build/package/kestrava_*.deb
