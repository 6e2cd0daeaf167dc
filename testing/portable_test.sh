#!/usr/bin/env bash
# A portable package where it will run: testing/portable_test.sh ARCH DEB
# makes a fresh Debian 11 (bullseye) root of ARCH with mmdebstrap from the
# machine's own archives (arm64 run under qemu-user), installs DEB in it
# with apt-get, starts the program there on an Xvfb display of the test's
# own, clicks a kind button, and checks that the workbook is saved in the
# root's ~/D and that it printed, one page, to a private print server whose
# socket the root is given; then purges the package and checks that nothing
# of it is left and that nothing the test started in the root still runs.
#
# Run as root (it makes a root file system); anyone else is told so and the
# test is skipped. apt's downloads are kept between runs in
# $LORVANE_TEST_CACHE (/var/cache/lorvane-tests by default)/portable-ARCH.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/testing/xvfb.sh"
source "$source_dir/tools/apt.sh"
source "$source_dir/tools/binfmt.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
arch=$1 deb=$(realpath "$2")

if [ "$(id -u)" -ne 0 ]; then
  echo "portable package test skipped: it needs root to make a Debian root"
  exit 0
fi
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not of $arch"
(cd "$(dirname "$deb")" && grep " $(basename "$deb")\$" SHA256SUMS | sha256sum --quiet -c) ||
  fail "SHA256SUMS beside $deb does not check it"
grep -q 'fonts-wqy-microhei | fonts-noto-cjk' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  fail "$deb does not take either CJK font: $(dpkg-deb -f "$deb" Depends)"
# The portable package runs /usr/bin/lorvane; the app-store package its
# app id's program under /opt/apps, from its desktop file, with Tcl and Tk
# of its own: the root then must have none.
package=$(dpkg-deb -f "$deb" Package)
program_path=/usr/bin/lorvane
if [ "$package" != lorvane ]; then
  program_path=$(dpkg-deb --fsys-tarfile "$deb" |
    tar -xO "./opt/apps/$package/entries/applications/$package.desktop" |
    sed -n 's/^Exec=\([^ ]*\).*/\1/p')
  [ -n "$program_path" ] || fail "no Exec in $package's desktop file"
fi
[ "$arch" != arm64 ] || arm64_programs_run || fail "arm64 programs cannot run here"
cache=${LORVANE_TEST_CACHE:-/var/cache/lorvane-tests}/portable-$arch
mkdir -p "$cache/archives/partial"

scratch=$(mktemp -d)
chmod 755 "$scratch"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
start_xvfb "$scratch"
cp "$deb" "$scratch/lorvane.deb"

# What runs once mmdebstrap has made the root, with its /proc, /sys and /dev
# mounted: a print server of the test's own on the machine, reached from the
# root through a socket in it; the package installed; the program started
# and clicked; its workbook and print looked at; the package purged.
cat >"$scratch/inside.sh" <<'EOF'
set -euo pipefail
root=$1 scratch=$2 display=$3 source_dir=$4 package=$5 program_path=$6
fail() { echo "FAIL: $*" >&2; exit 1; }
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$scratch/Xauthority" "$root/root/.Xauthority"
cp "$scratch/lorvane.deb" "$root/tmp/lorvane.deb"
left_running() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# The print server: one PDF queue on A4 as the default, writing into the
# scratch folder.
cups=$scratch/cups
mkdir -p "$cups"/{spool/tmp,cache,state,logs,out}
chmod -R 755 "$cups"
socket=/run/lorvane-cups.sock
cat >"$cups/cupsd.conf" <<CONF
LogLevel warn
Listen $root$socket
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
cat >"$cups/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $cups
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/logs/error_log
AccessLog $cups/logs/access_log
PageLog $cups/logs/page_log
CONF
cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" &
cupsd_pid=$!
trap 'kill $cupsd_pid 2>/dev/null || true' EXIT
export CUPS_SERVER=$root$socket
for _ in $(seq 100); do
  [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ] && break
  sleep 0.2
done
[ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ] ||
  fail "the print server did not start: $(cat "$cups/logs/error_log" 2>/dev/null)"
sed 's/^\*DefaultPageSize: .*/*DefaultPageSize: A4/' \
  /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd >"$cups/pdf.ppd"
lpadmin -p pdf -E -v "file://$cups/out/pdf.pdf" -P "$cups/pdf.ppd" 2>/dev/null
lpadmin -d pdf

in_root apt-get install -y -q /tmp/lorvane.deb >"$scratch/apt.log" 2>&1 ||
  fail "apt-get install: $(tail -n 30 "$scratch/apt.log")"
files=$(in_root dpkg-query -L "$package" | while read -r f; do
  [ -f "$root$f" ] && echo "$f"; done)
[ -n "$files" ] || fail "dpkg lists no file of $package"
if [ "$package" != lorvane ]; then
  for carried in libtcl8.6 libtk8.6; do
    ! in_root dpkg-query -W -f='${Status}\n' "$carried" 2>/dev/null | grep -q 'install ok installed' ||
      fail "$carried was installed with $package, which carries its own"
  done
fi

# Started as a simple command, so that its pid is the program's.
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 DISPLAY="$display" XAUTHORITY=/root/.Xauthority \
  CUPS_SERVER=$socket "$program_path" >"$scratch/program.log" 2>&1 &
program=$!
window=""
for _ in $(seq 300); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Lorvanev1.0$' 2>/dev/null | head -n1) || true
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
[ -n "$window" ] || fail "the program showed no window: $(cat "$scratch/program.log")"
# "20以内-进位加法退位减法混合", one page.
DISPLAY=$display xdotool mousemove --window "$window" 375 255 click 1
file="$root/root/D/20以内进位加法退位减法混合100题.xlsx"
printed=$cups/out/pdf.pdf
for _ in $(seq 300); do
  [ -s "$file" ] && [ -n "$(lpstat -W completed -o 2>/dev/null)" ] && break
  sleep 0.2
done
[ -s "$file" ] || fail "no workbook in ~/D: $(cat "$scratch/program.log")"
[ -n "$(lpstat -W completed -o)" ] ||
  fail "nothing printed: $(cat "$scratch/program.log") $(cat "$cups/logs/error_log" 2>/dev/null)"
/usr/bin/python3 - "$file" <<'PY' || fail "the workbook does not read back"
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
assert len(book.worksheets) == 1, book.sheetnames
cells = [c for row in book.worksheets[0].iter_rows() for c in row if c.value]
assert len(cells) > 100, len(cells)
PY
pdfinfo "$printed" | grep -Eq '^Pages: +1$' || fail "the print is not one page: $(pdfinfo "$printed" 2>&1)"
kill "$program"
wait "$program" 2>/dev/null || true

in_root apt-get purge -y -q "$package" >"$scratch/apt.log" 2>&1 ||
  fail "apt-get purge: $(tail -n 30 "$scratch/apt.log")"
for f in $files; do [ ! -e "$root$f" ] || fail "$f is left after purging the package"; done
[ "$package" = lorvane ] || [ ! -e "$root/opt/apps/$package" ] ||
  fail "/opt/apps/$package is left after purging the package"
left=$(left_running)
if [ -n "$left" ]; then
  what=$(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)
  kill -9 $left 2>/dev/null || true
  fail "processes left running in the root: $what"
fi
EOF

mapfile -t archives < <(release_archives bullseye | grep -v -- '-security ')
[ ${#archives[@]} -gt 0 ] || fail "no archive of the machine's release"
mapfile -t apt_options < <(apt_proxy_options)
start=$(date +%s)
mmdebstrap --quiet --mode=root --variant=apt --arch="$arch" "${apt_options[@]}" \
  --customize-hook="sync-in $cache/archives /var/cache/apt/archives" \
  --customize-hook="bash $scratch/inside.sh \"\$1\" $scratch $display $source_dir $package $program_path" \
  --customize-hook="sync-out /var/cache/apt/archives $cache/archives" \
  bullseye /dev/null "${archives[@]}" >"$scratch/mmdebstrap.log" 2>&1 ||
  fail "$(grep -v '^I: ' "$scratch/mmdebstrap.log" | tail -n 40)"
echo "a fresh Debian 11 $arch root: $package installed, its program" \
  "printed a page, and it purged cleanly in $(($(date +%s) - start)) s"
