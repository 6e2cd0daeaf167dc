#!/usr/bin/env bash
# The test suite where the portable packages will run:
# testing/portable_suite_test.sh ARCH runs the suite that tools/portable.sh
# built against the Debian 11 root of ARCH (build-portable/ARCH/build-suite)
# through ctest in a Debian 11 root of ARCH that has the tests' tools
# (arm64 under qemu-user): the release's own Tk, CUPS, poppler, openpyxl,
# LibreOffice and the rest, as a user of that release has them. The source
# tree is bound into the root at its own path, where the suite looks for it.
# The Debian 12 package's own tests (Package.*) are left out: the portable
# packages are made and checked by tools/portable.sh and
# testing/portable_test.sh. So are the prints followed through CUPS's own
# network and USB backends and a printer's SNMP agent (cups and snmpd, not
# in the root): they try the follower, the same code on every release,
# against Debian 12's CUPS, and wait out its bounds a minute or more each.
#
# Run as root (it makes a root file system and mounts in it); anyone else is
# told so and the test is skipped. The root is made by mmdebstrap once per
# list of packages and kept, compressed, in $LORVANE_TEST_CACHE
# (/var/cache/lorvane-tests by default)/portable-suite-ARCH.tar.gz; each run
# unpacks a fresh copy and throws it away.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/tools/apt.sh"
source "$source_dir/tools/binfmt.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
arch=$1
build=$source_dir/build-portable/$arch/build-suite

if [ "$(id -u)" -ne 0 ]; then
  echo "portable suite test skipped: it needs root to make a Debian root"
  exit 0
fi
[ -f "$build/CTestTestfile.cmake" ] || fail "no suite built for $arch in $build (bash tools/portable.sh --suite)"
[ "$arch" != arm64 ] || arm64_programs_run || fail "arm64 programs cannot run here"

# What the suite runs, as Debian 11 names it.
packages=(cmake python3 python3-openpyxl
  libtk8.6 libcairo2 libpango-1.0-0 libpangocairo-1.0-0 libnotify4 libcups2
  libexpat1 libxtst6 libglib2.0-0 fonts-noto-cjk fonts-wqy-microhei
  xvfb xauth xdotool x11-utils desktop-file-utils strace dbus
  notification-daemon cups-daemon cups-client cups-filters poppler-utils
  imagemagick libreoffice-calc-nogui)
mapfile -t archives < <(release_archives bullseye | grep -v -- '-security ')
[ ${#archives[@]} -gt 0 ] || fail "no archive of the machine's release"
mapfile -t apt_options < <(apt_proxy_options)

left_out='^Package\.|^ToldOnTheDesktop\.(APrintIsFollowedToThePaper|APrinterUnpluggedOrBusyIsToldWithinItsBound|APrinterThatHasTheJobIsToldNothing|APrintersFaultsAreToldAsItsAgentReportsThem)$'
cache=${LORVANE_TEST_CACHE:-/var/cache/lorvane-tests}
mkdir -p "$cache"
tarball=$cache/portable-suite-$arch.tar.gz
wanted="${packages[*]} | ${archives[*]}"
start=$(date +%s)
if [ ! -s "$tarball" ] || [ "$(cat "$tarball.packages" 2>/dev/null)" != "$wanted" ]; then
  rm -f "$tarball" "$tarball.packages"
  list=$(IFS=,; echo "${packages[*]}")
  # mmdebstrap makes a tarball, compressed, of a name that says so.
  partial=$cache/portable-suite-$arch.partial.tar.gz
  log=$(mktemp)
  # A root has no init: packages' services are not started in it.
  mmdebstrap --quiet --mode=root --variant=apt --arch="$arch" "${apt_options[@]}" \
    --include="$list" \
    --essential-hook='printf "#!/bin/sh\nexit 101\n" >"$1/usr/sbin/policy-rc.d"; chmod 755 "$1/usr/sbin/policy-rc.d"' \
    bullseye "$partial" "${archives[@]}" >"$log" 2>&1 ||
    fail "cannot make the $arch root: $(grep -v '^I: ' "$log" | tail -n 40)"
  rm -f "$log"
  mv "$partial" "$tarball"
  echo "$wanted" >"$tarball.packages"
  echo "portable suite: the Debian 11 $arch root made in $(($(date +%s) - start)) s"
fi

scratch=$(mktemp -d)
root=$scratch/root
mounted=()
cleanup() {
  local i
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  # The source tree is bound in: nothing is removed while anything is.
  if grep -qF " $root" /proc/mounts; then
    echo "portable suite: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$scratch"
  fi
}
trap cleanup EXIT
mkdir -p "$root"
tar -C "$root" -xzf "$tarball"
bind() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}
bind /proc /proc --rbind
bind /sys /sys --rbind
bind /dev /dev --rbind
mkdir -p "$root/tmp" && chmod 1777 "$root/tmp"
bind "$source_dir" "$source_dir" --bind
# The suite's tests are listed in the root, by this machine's CMake's script
# for it (the build's), which the root's older CMake lacks.
modules=$(cmake --system-information 2>/dev/null | sed -n 's/^CMAKE_ROOT "\(.*\)"$/\1/p')
[ -n "$modules" ] || fail "cannot find this machine's CMake modules"
bind "$modules" "$modules" --bind -o ro
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# Under qemu-user the tests that need ptrace or measure the resident size
# skip themselves (testing/test_util.h, emulated()).
emulated=""
[ "$arch" = "$(dpkg --print-architecture)" ] || emulated=qemu-user
start=$(date +%s)
status=0
chroot "$root" /usr/bin/env -i --chdir="$build" PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 LORVANE_TEST_EMULATED="$emulated" ctest -j"$(nproc)" --output-on-failure \
  --no-tests=error -E "$left_out" >"$scratch/ctest.log" 2>&1 || status=$?
cp "$scratch/ctest.log" "$source_dir/build-portable/$arch/suite.log"
if [ "$status" -ne 0 ]; then
  grep -E 'tests passed|Failed|\*\*\*|Timeout' "$scratch/ctest.log" | tail -n 40 >&2 || true
  fail "the suite fails in a Debian 11 $arch root (ctest exit $status): $(tail -n 300 "$scratch/ctest.log")"
fi
echo "portable suite: $(grep -E 'tests passed' "$scratch/ctest.log") in a Debian 11 $arch root in $(($(date +%s) - start)) s"
