#!/usr/bin/env bash
# Builds the .deb from the build tree given, checks what it declares and
# holds, installs it into a scratch root and starts the installed program
# under an Xvfb display of its own.
set -euo pipefail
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

depends=$(dpkg-deb -f "$deb" Depends)
for need in libtk8.6 libxlsxwriter4 libzip4 libexpat1 libcairo2 libpango-1.0-0 \
            libcups2 fonts-noto-cjk fonts-wqy-microhei; do
  grep -qw -- "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/lorvane" ] || fail "no /usr/bin/lorvane in the package"
desktop-file-validate "$root/usr/share/applications/lorvane.desktop" ||
  fail "the desktop entry does not validate"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/lorvane.svg" ] ||
  fail "no icon in the package"
grep -q '^Exec=lorvane$' "$root/usr/share/applications/lorvane.desktop" ||
  fail "the desktop entry does not start lorvane"

# The installed program, under a display of its own.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export XAUTHORITY="$scratch/Xauthority"
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset \
  3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$scratch/display")"
[ "$display" != ":" ] || fail "Xvfb did not start"
xauth -q -f "$XAUTHORITY" add "$display" MIT-MAGIC-COOKIE-1 "$cookie"
mkdir -p "$scratch/home"
DISPLAY=$display HOME="$scratch/home" CUPS_SERVER="$scratch/none.sock" \
  "$root/usr/bin/lorvane" 2>"$scratch/stderr" &
program_pid=$!
DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Lorvanev1.0$' >/dev/null ||
  fail "the installed program showed no window: $(cat "$scratch/stderr")"
kill -0 "$program_pid" || fail "the installed program ended"
echo "the package installs and its program starts"
