#!/usr/bin/env bash
# Installs the Debian packages that building and testing PC-Kestrava need,
# skipping those already present. Runs apt-get as root, or through sudo.
#   scripts/install-deps.sh              everything: builds, tests, sanitizers, fuzzing, package checks
#   scripts/install-deps.sh package      only what building the two Debian packages needs
#   scripts/install-deps.sh package-cli  only what building the kestrava-cli and python3-kestrava packages needs (no Qt)
set -euo pipefail

# Building the command-line tool and the simulator.
cli_build=(cmake ninja-build g++ pkg-config libserialport-dev libcli11-dev nlohmann-json3-dev libmosquitto-dev)
# Building the Python module (python3-kestrava; numpy is what it hands back).
python_build=(pybind11-dev python3-dev python3-numpy)
# Building the desktop application (and drawing its icons).
gui_build=(qt6-base-dev libgl-dev fonts-liberation2)
# Making the Debian packages: dpkg-shlibdeps and file for their dependencies,
# help2man for the manual pages.
package_build=(dpkg-dev file help2man)
# Tests, sanitizers, benchmarks, fuzzing, screenshots and the package checks
# (the publishing tests start a real MQTT broker);
# Python reads the converted acquisition files back (pandas: the documented example).
test_tools=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev llvm
  xvfb xauth imagemagick
  lintian desktop-file-utils appstream
  python3 python3-pandas python3-pytest
  mosquitto
)

case "${1:-all}" in
  all) packages=("${cli_build[@]}" "${python_build[@]}" "${gui_build[@]}" "${package_build[@]}" "${test_tools[@]}") ;;
  package) packages=("${cli_build[@]}" "${python_build[@]}" "${gui_build[@]}" "${package_build[@]}") ;;
  package-cli) packages=("${cli_build[@]}" "${python_build[@]}" "${package_build[@]}") ;;
  *)
    echo "usage: $0 [all|package|package-cli]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
