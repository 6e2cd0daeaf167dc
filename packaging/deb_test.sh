#!/usr/bin/env bash
# Builds the .deb from the build tree given (CPack strips the binary), checks
# it with Debian's own tools (lintian, appstreamcli, desktop-file-validate)
# and what it declares and holds, unpacks it into a scratch root and starts
# the program from there under an Xvfb display of its own. In CI (CI=true,
# as root, with no lorvane package installed already) it also installs the
# package for real with apt-get, starts the installed program, removes the
# package and checks that nothing of it is left.
set -euo pipefail
source "$(dirname "$0")/../tools/apt.sh"
source "$(dirname "$0")/../testing/xvfb.sh"
build=$1
scratch=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/lorvane_*.deb)
# Its checksum beside it, as a school checks a download.
(cd "$scratch/out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check the package"
grep -q " $(basename "$deb")\$" "$scratch/out/SHA256SUMS" || fail "SHA256SUMS does not name $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for need in 'libtk8.6 (>= ' 'libxlsxwriter4 (>= ' 'libzip4 (>= ' 'libexpat1 (>= ' \
            'libcairo2 (>= ' 'libpango-1.0-0 (>= ' 'libcups2 (>= ' fonts-noto-cjk \
            fonts-wqy-microhei; do
  grep -qF -- "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = education ] || fail "not in section education"

lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$lint" ] || fail "lintian: $lint"

root="$scratch/root"
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/lorvane" ] || fail "no /usr/bin/lorvane in the package"
desktop-file-validate "$root/usr/share/applications/lorvane.desktop" ||
  fail "the desktop entry does not validate"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/lorvane.svg" ] ||
  fail "no icon in the package"
for size in 16 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/lorvane.png" ] ||
    fail "no ${size}x${size} icon in the package"
done
# Nothing of the drawing touches the icon's edges, where it would be cut.
icon="$root/usr/share/icons/hicolor/256x256/apps/lorvane.png"
for edge in 256x1+0+0 256x1+0+255 1x256+0+0 1x256+255+0; do
  [ "$(convert "$icon" -alpha extract -crop "$edge" -format '%[fx:maxima]' info:)" = 0 ] ||
    fail "the icon is cut off at its edge $edge"
done
appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/invalid.lorvane.lorvane.metainfo.xml" >"$scratch/appstream" 2>&1 ||
  fail "the AppStream metadata does not validate: $(cat "$scratch/appstream")"
grep -q '^StartupWMClass=Lorvane$' "$root/usr/share/applications/lorvane.desktop" ||
  fail "the desktop entry names no window class"
zcat "$root/usr/share/man/man1/lorvane.1.gz" | grep -q '^\.SH ENVIRONMENT' ||
  fail "no manual page"
grep -q '^Exec=lorvane$' "$root/usr/share/applications/lorvane.desktop" ||
  fail "the desktop entry does not start lorvane"

# The installed program, under a display of its own.
start_xvfb "$scratch"
mkdir -p "$scratch/home"
# Starts the program given, waits for its window, and stops it again.
starts() {
  DISPLAY=$display HOME="$scratch/home" CUPS_SERVER="$scratch/none.sock" \
    "$1" 2>"$scratch/stderr" &
  program_pid=$!
  DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Lorvanev1.0$' >/dev/null ||
    fail "$1 showed no window: $(cat "$scratch/stderr")"
  kill -0 "$program_pid" || fail "$1 ended"
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}
starts "$root/usr/bin/lorvane"

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] &&
   ! dpkg-query -W -f='${Status}' lorvane 2>/dev/null | grep -q 'install ok installed'; then
  cp "$deb" "$scratch/lorvane.deb"
  wait_for_apt
  apt_get -- install -y -q "$scratch/lorvane.deb" >"$scratch/apt" 2>&1 ||
    fail "apt-get install: $(cat "$scratch/apt")"
  files=$(dpkg-query -L lorvane | while read -r f; do [ -f "$f" ] && echo "$f"; done)
  starts /usr/bin/lorvane
  wait_for_apt
  apt_get -- purge -y -q lorvane >"$scratch/apt" 2>&1 ||
    fail "apt-get purge: $(cat "$scratch/apt")"
  for f in $files; do [ ! -e "$f" ] || fail "$f is left after removing the package"; done
  ! dpkg-query -W lorvane 2>/dev/null | grep -q . || fail "dpkg still knows lorvane"
  echo "the package installs with apt-get, its program starts, and it removes cleanly"
fi
echo "the package is clean and its program starts"
