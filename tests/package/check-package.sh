#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its contents,
# the dependencies computed from the shared libraries, lintian (no errors),
# the desktop entry, the AppStream metainfo, and the packaged command-line
# tool running the built-in simulated monitor.
#   tests/package/check-package.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "$1" && pwd)
"$source_dir/scripts/install-deps.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$build_dir" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(ls "$work"/kestrava_*.deb)
echo "built $(basename "$deb")"

failed=0
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
app=org.kestrava.PCKestrava
expected=(
  ./usr/bin/kestrava ./usr/bin/kestrava-cli ./usr/bin/kestrava-sim
  ./usr/share/applications/$app.desktop
  ./usr/share/metainfo/$app.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/$app.svg
  ./usr/share/man/man1/kestrava.1.gz ./usr/share/man/man1/kestrava-cli.1.gz ./usr/share/man/man1/kestrava-sim.1.gz
  ./usr/share/doc/kestrava/copyright ./usr/share/doc/kestrava/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for path in "${expected[@]}"; do
  if grep -qxF "$path" <<<"$contents"; then echo "contains $path"; else echo "MISSING $path"; failed=1; fi
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6widgets6 libserialport0; do
  grep -q "$library" <<<"$depends" || { echo "MISSING dependency on $library"; failed=1; }
done

echo "--- lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || failed=1

dpkg-deb -x "$deb" "$work/root"
echo "--- desktop-file-validate"
desktop-file-validate "$work/root/usr/share/applications/$app.desktop" || failed=1
echo "--- appstreamcli validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app.metainfo.xml" || failed=1

echo "--- packaged programs"
for program in kestrava-cli kestrava-sim; do
  "$work/root/usr/bin/$program" --version || failed=1
done
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/kestrava" --version || failed=1
"$work/root/usr/bin/kestrava-cli" --demo TALVEN info --json >"$work/info.json" || failed=1
grep -q '"model": *"TALVEN"' "$work/info.json" || { cat "$work/info.json"; echo "the packaged kestrava-cli did not identify the demo monitor"; failed=1; }

if [ "$failed" -ne 0 ]; then echo "package check FAILED"; exit 1; fi
echo "package check passed"
