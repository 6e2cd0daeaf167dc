#!/usr/bin/env bash
# The package test while another program installs: a process holds dpkg's
# locks as apt does (fcntl locks on lock-frontend and lock) for the first
# 20 s. The package test must wait for it, say so once on stderr, and pass.
# Like the package test's own install, this runs only in CI as root with no
# lorvane package installed; elsewhere it is skipped.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ] ||
  dpkg-query -W -f='${Status}' lorvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "lock test skipped: it installs for real, only in CI as root"
  exit 0
fi

scratch=$(mktemp -d)
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

python3 - 20 /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock >"$scratch/held" <<'EOF' &
import fcntl, os, sys, time
held = []
for path in sys.argv[2:]:
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o640)
    fcntl.lockf(fd, fcntl.LOCK_EX)
    held.append(fd)
print("held", flush=True)
time.sleep(float(sys.argv[1]))
EOF
holder=$!
for _ in $(seq 100); do [ -s "$scratch/held" ] && break; sleep 0.1; done
[ -s "$scratch/held" ] || fail "the locks could not be taken"

start=$SECONDS
bash "$here/deb_test.sh" "$build" >"$scratch/out" 2>"$scratch/err" ||
  fail "the package test failed while another install held the lock: $(cat "$scratch/err")"
took=$((SECONDS - start))
grep -q 'installs with apt-get' "$scratch/out" ||
  fail "the package test did not install: $(cat "$scratch/out")"
[ "$took" -ge 19 ] || fail "it finished in $took s, before the lock was let go"
said=$(grep -c "waiting for another program's install" "$scratch/err" || true)
[ "$said" -eq 1 ] || fail "said $said times that it waits: $(cat "$scratch/err")"
grep -q "process $holder" "$scratch/err" ||
  fail "the holder is not named: $(cat "$scratch/err")"
echo "the package test waited $took s for another install and passed"
