#!/usr/bin/env bash
# The README's first command on a machine that has nothing yet: a minimal
# Debian 12 root made by mmdebstrap (essential packages and apt, no
# compiler, no -dev package, no font), a copy of this source tree in it, and
# there, as root, "bash tools/run.sh": it must install what is missing,
# build, and show the window on an Xvfb display this test starts.
#
# Run as root (it makes a root file system); anyone else is told so and the
# test is skipped. The packages apt downloads are kept between runs in
# $LORVANE_TEST_CACHE (/var/cache/lorvane-tests by default), so a later run
# installs the same packages again without fetching them again. The root
# itself is thrown away every time.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/testing/xvfb.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh machine test skipped: it needs root to make a Debian root"
  exit 0
fi
cache=${LORVANE_TEST_CACHE:-/var/cache/lorvane-tests}/fresh-machine
mkdir -p "$cache/archives/partial"

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The tree as a clone has it, without what builds left in it.
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf "$scratch/src.tar" .

# A display of the test's own. The root shares this machine's network
# namespace, so the program reaches the server through its abstract socket;
# the cookie is copied in.
start_xvfb "$scratch"

# What runs inside the root once mmdebstrap has made it, with its /proc,
# /sys and /dev mounted: the README's command, the window waited for, the
# program stopped, and nothing started in the root left running.
cat >"$scratch/inside.sh" <<'EOF'
set -euo pipefail
root=$1 scratch=$2 display=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$root/src"
tar -C "$root/src" -xf "$scratch/src.tar"
cp "$scratch/Xauthority" "$root/root/.Xauthority"
# A root has no init: packages' services are not started in it.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
left_running() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
chroot "$root" /usr/bin/env -i --chdir=/src \
  PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DISPLAY="$display" \
  XAUTHORITY=/root/.Xauthority LANG=C.UTF-8 CUPS_SERVER=/nonexistent/cups.sock \
  bash tools/run.sh \
  >"$scratch/run.log" 2>&1 &
program=$!
# Installing and building take minutes; the window is looked for until the
# command ends or half an hour has gone.
shown=""
for _ in $(seq 900); do
  if DISPLAY=$display xdotool search --onlyvisible --name '^Lorvanev1.0$' \
       >/dev/null 2>&1; then
    shown=yes
    break
  fi
  kill -0 "$program" 2>/dev/null || break
  sleep 2
done
if [ -z "$shown" ]; then
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  fail "bash tools/run.sh showed no window in a fresh root: $(tail -n 30 "$scratch/run.log")"
fi
kill "$program"
wait "$program" 2>/dev/null || true
left=$(left_running)
if [ -n "$left" ]; then
  kill -9 $left 2>/dev/null || true
  fail "processes left running in the root: $left"
fi
grep -q 'apt-get' "$scratch/run.log" || grep -q 'Setting up' "$scratch/run.log" ||
  fail "nothing was installed: $(tail -n 30 "$scratch/run.log")"
EOF

# The root's archives are the machine's own, named for Debian 12
# (tools/apt.sh), and its proxies, if apt reaches them through one.
source "$source_dir/tools/apt.sh"
suite=bookworm
mapfile -t archives < <(release_archives "$suite")
[ ${#archives[@]} -gt 0 ] || fail "no archive of the machine's release"
mapfile -t apt_options < <(apt_proxy_options)

start=$(date +%s)
mmdebstrap --quiet --mode=root --variant=apt "${apt_options[@]}" \
  --customize-hook="sync-in $cache/archives /var/cache/apt/archives" \
  --customize-hook="bash $scratch/inside.sh \"\$1\" $scratch $display" \
  --customize-hook="sync-out /var/cache/apt/archives $cache/archives" \
  "$suite" /dev/null "${archives[@]}" \
  >"$scratch/mmdebstrap.log" 2>&1 ||
  fail "$(tail -n 40 "$scratch/mmdebstrap.log")"
echo "a fresh Debian 12 root: bash tools/run.sh installed, built and showed" \
  "the window in $(($(date +%s) - start)) s"
