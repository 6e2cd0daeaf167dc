# Sourced by the tools and tests that run arm64 programs on another
# machine (tools/portable.sh, testing/portable_test.sh): arm64_programs_run
# has the kernel hand them to qemu-aarch64-static (qemu-user-static), as
# binfmt-support registers it on a machine that boots with it; where that
# did not happen (a container without an init), it mounts binfmt_misc and
# enables the registration, as root. Fails, saying why, where it cannot.
arm64_programs_run() {
  [ "$(dpkg --print-architecture)" != arm64 ] || return 0
  if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "lorvane: arm64 programs need binfmt_misc mounted (as root: mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc)" >&2
      return 1
    fi
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    if [ "$(id -u)" -eq 0 ]; then
      update-binfmts --enable qemu-aarch64 >/dev/null
    else
      sudo update-binfmts --enable qemu-aarch64 >/dev/null
    fi
  fi
  [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || {
    echo "lorvane: arm64 programs cannot be run here (no qemu-aarch64 in binfmt_misc)" >&2
    return 1
  }
}
