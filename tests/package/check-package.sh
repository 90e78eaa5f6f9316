#!/usr/bin/env bash
# Builds the two Debian packages from a build folder and checks them: their
# contents, the dependencies computed from the shared libraries (none on Qt
# for kestrava-cli, also through the packages it pulls in), lintian (no errors,
# no hardening tags), the udev rule, the manual pages (EXIT STATUS, every
# command of the tool), the bash completion, the desktop entry, the AppStream
# metainfo, and the packaged programs running the built-in simulated monitor.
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
cli_deb=$(ls "$work"/kestrava-cli_*.deb)
gui_deb=$(ls "$work"/kestrava_*.deb)
echo "built $(basename "$cli_deb") $(basename "$gui_deb")"

failed=0
fail() { echo "$*"; failed=1; }

# Each path must be in the package; none of the unwanted may be.
check_contents() {
  local deb=$1; shift
  local contents
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for path in "$@"; do
    if grep -qxF "$path" <<<"$contents"; then echo "$(basename "$deb") contains $path"
    else fail "MISSING in $(basename "$deb"): $path"; fi
  done
}

app=org.kestrava.PCKestrava
cli_files=(
  ./usr/bin/kestrava-cli ./usr/bin/kestrava-sim
  ./usr/lib/udev/rules.d/60-kestrava.rules
  ./usr/share/bash-completion/completions/kestrava-cli
  ./usr/share/man/man1/kestrava-cli.1.gz ./usr/share/man/man1/kestrava-sim.1.gz
  ./usr/share/doc/kestrava-cli/copyright ./usr/share/doc/kestrava-cli/changelog.gz
  ./usr/share/doc/kestrava-cli/README.md ./usr/share/doc/kestrava-cli/docs/architecture.md
  ./usr/share/doc/kestrava-cli/docs/file-format.md
)
gui_files=(
  ./usr/bin/kestrava
  ./usr/share/applications/$app.desktop
  ./usr/share/metainfo/$app.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/$app.svg
  ./usr/share/man/man1/kestrava.1.gz
  ./usr/share/doc/kestrava/copyright ./usr/share/doc/kestrava/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  gui_files+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
check_contents "$cli_deb" "${cli_files[@]}"
check_contents "$gui_deb" "${gui_files[@]}"
if dpkg-deb -c "$cli_deb" | awk '{print $6}' | grep -E '/bin/kestrava$|/applications/|/icons/'; then
  fail "kestrava-cli holds files of the desktop application"
fi

echo "--- dependencies"
version=$(dpkg-deb -f "$cli_deb" Version)
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
gui_depends=$(dpkg-deb -f "$gui_deb" Depends)
echo "kestrava-cli Depends: $cli_depends"
echo "kestrava Depends: $gui_depends"
for library in libc6 libserialport0 libmosquitto1; do
  grep -q "$library" <<<"$cli_depends" || fail "MISSING dependency of kestrava-cli on $library"
done
grep -qiE 'qt|libgl|libx11|libxcb' <<<"$cli_depends" && fail "kestrava-cli depends on a window system library"
grep -q "libqt6widgets6" <<<"$gui_depends" || fail "MISSING dependency of kestrava on libqt6widgets6"
grep -qF "kestrava-cli (= $version)" <<<"$gui_depends" || fail "kestrava does not depend on kestrava-cli (= $version)"
# What installing kestrava-cli brings in, by the archive's dependencies: no Qt.
cli_names=$(tr ',|' '\n\n' <<<"$cli_depends" | sed 's/(.*//; s/ //g' | grep -v '^$')
# shellcheck disable=SC2086
if closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
               --no-replaces --no-enhances $cli_names 2>/dev/null | grep -E '^[a-z0-9]' | sort -u); then
  echo "installing kestrava-cli brings $(wc -l <<<"$closure") packages"
  qt=$(grep -iE '^(libqt|qt6|qt5|libgl1|libx11-6)' <<<"$closure" || true)
  [ -z "$qt" ] || fail "installing kestrava-cli would bring in: $(tr '\n' ' ' <<<"$qt")"
else
  echo "apt-cache has no package lists: the dependencies of kestrava-cli were not followed"
fi

echo "--- lintian"
lintian --fail-on error --display-info --tag-display-limit 0 "$cli_deb" "$gui_deb" | tee "$work/lintian.log" ||
  failed=1
if grep -E ': hardening-' "$work/lintian.log"; then fail "lintian: the programs are built without hardening"; fi

dpkg-deb -x "$cli_deb" "$work/root"
dpkg-deb -x "$gui_deb" "$work/root"
root=$work/root

echo "--- udev rule"
rule=$root/usr/lib/udev/rules.d/60-kestrava.rules
grep -q 'TAG+="uaccess"' "$rule" || fail "the udev rule gives no access to the logged-in user"
grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$rule" || fail "the udev rule does not keep ModemManager away"
# The Bluetooth dongle that discovery knows by its USB identity is covered.
grep -q 'ATTRS{idVendor}=="2458", ATTRS{idProduct}=="0001"' "$rule" || fail "the udev rule misses the Bluetooth dongle"

echo "--- manual pages"
cli_page=$(zcat "$root/usr/share/man/man1/kestrava-cli.1.gz")
for section in "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO" COMMANDS; do
  grep -qE "^\.SH \"?$section\"?\$" <<<"$cli_page" || fail "kestrava-cli.1 has no $section section"
done
grep -qF 'Kestrava/*.geo' <<<"$cli_page" || fail "kestrava-cli.1 does not name the settings snapshots"
# Every command and option of the packaged tool is in its page.
cli=$root/usr/bin/kestrava-cli
options_of() { "$cli" "$@" --help | grep -oE '^  (-[a-z],)?--[a-z0-9-]+' | grep -oE -- '--[a-z0-9-]+$' | grep -vx -- --help; }
in_page() { grep -qF "\\fB$(sed 's/-/\\-/g' <<<"$1")\\fR" <<<"$cli_page"; }
for option in $(options_of); do
  in_page "$option" || fail "kestrava-cli.1 does not list $option"
done
for command in $("$cli" --help | awk '/^Subcommands:/ {inside = 1; next} /^[A-Za-z]/ {inside = 0} inside && /^  [a-z]/ {print $1}'); do
  grep -qxF ".SS \"$command\"" <<<"$cli_page" || fail "kestrava-cli.1 does not describe the command $command"
  for option in $(options_of "$command"); do
    in_page "$option" || fail "kestrava-cli.1 does not list $command $option"
  done
done
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/kestrava-cli.1.gz" 2>/dev/null | grep -q '^EXIT STATUS' ||
    fail "man kestrava-cli shows no EXIT STATUS"
fi
for page in kestrava kestrava-sim; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -qE '^\.SH "?EXAMPLES"?$' || fail "$page.1 has no EXAMPLES"
done

echo "--- bash completion"
bash -n "$root/usr/share/bash-completion/completions/kestrava-cli" || failed=1

echo "--- desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/$app.desktop" || failed=1
echo "--- appstreamcli validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" || failed=1

echo "--- packaged programs"
for program in kestrava-cli kestrava-sim; do
  "$root/usr/bin/$program" --version || failed=1
done
QT_QPA_PLATFORM=offscreen "$root/usr/bin/kestrava" --version || failed=1
"$cli" --demo TALVEN info --json >"$work/info.json" || failed=1
grep -q '"model": *"TALVEN"' "$work/info.json" || fail "the packaged kestrava-cli did not identify the demo monitor: $(cat "$work/info.json")"

# The Python module's package, where the module was built: the module in
# Debian's dist-packages, its dependencies, lintian, and the packaged module
# identifying the demo monitor.
python_deb=$(ls "$work"/python3-kestrava_*.deb 2>/dev/null || true)
if [ -n "$python_deb" ]; then
  echo "--- python3-kestrava"
  dpkg-deb -c "$python_deb" | awk '{print $6}' | grep -qE '^\./usr/lib/python3/dist-packages/kestrava\.cpython-[^/]+\.so$' ||
    fail "python3-kestrava holds no module in /usr/lib/python3/dist-packages"
  python_depends=$(dpkg-deb -f "$python_deb" Depends)
  echo "python3-kestrava Depends: $python_depends"
  for package in python3-numpy libserialport0 "python3 (>="; do
    grep -qF "$package" <<<"$python_depends" || fail "MISSING dependency of python3-kestrava on $package"
  done
  lintian --fail-on error "$python_deb" || failed=1
  dpkg-deb -x "$python_deb" "$work/root"
  PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c \
    'import kestrava; m = kestrava.open(demo="TALVEN"); assert m.info["model"] == "TALVEN"; m.close()' ||
    fail "the packaged Python module did not identify the demo monitor"
fi

if [ "$failed" -ne 0 ]; then echo "package check FAILED"; exit 1; fi
echo "package check passed"
