# Sourced by the scripts that run apt-get: apt-get that waits its turn
# while another program installs (on a fresh machine, the automatic updates
# of its first minutes; any second install), instead of stopping at once
# with "Could not get lock".
#
# apt 2.6 waits for dpkg's lock when given DPkg::Lock::Timeout, but not for
# the lock of its package lists (apt-get update): so the locks are watched
# here too, through /proc/locks, which needs no privilege and no program
# beyond bash and coreutils (a fresh root has no Python).

# How long another program's install is waited for, in seconds.
apt_patience=600

# Prints the pid of a process holding a lock on any of the files given, and
# succeeds; fails when none is held.
apt_lock_holder() {
  local file dev ino id line
  for file; do
    [ -e "$file" ] || continue
    read -r dev ino < <(stat -L -c '%d %i' "$file")
    # /proc/locks names a file as major:minor:inode, the numbers of its
    # device in hexadecimal.
    id=$(printf '%02x:%02x:%d' $(((dev >> 8) & 0xfff)) \
      $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")
    while read -r -a line; do
      # "1: POSIX ADVISORY WRITE 1234 fd:00:5678 0 EOF"; a waiter's line
      # has "->" after the number and holds nothing.
      [ "${line[1]}" = "->" ] && continue
      if [ "${line[5]:-}" = "$id" ]; then
        echo "${line[4]}"
        return 0
      fi
    done </proc/locks
  done
  return 1
}

apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
  /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# Waits until no other program holds apt's or dpkg's locks, at most
# apt_patience seconds, saying once on stderr that it waits and for whom.
wait_for_apt() {
  local holder said="" deadline=$((SECONDS + apt_patience))
  while holder=$(apt_lock_holder "${apt_locks[@]}") && ((SECONDS < deadline)); do
    if [ -z "$said" ]; then
      local name
      name=$(cat "/proc/$holder/comm" 2>/dev/null || echo "another program")
      echo "lorvane: waiting for another program's install to finish" \
        "($name, process $holder, holds the package manager's lock)" >&2
      said=yes
    fi
    sleep 1
  done
}

# apt_get [PREFIX...] -- ARGS...: runs "PREFIX env DEBIAN_FRONTEND=noninteractive
# apt-get ARGS" (PREFIX: sudo, or nothing as root) once the package
# manager is free. A run that fails because another program took a lock
# meanwhile is made again once that program is done.
apt_get() {
  local prefix=()
  while [ "$1" != "--" ]; do
    prefix+=("$1")
    shift
  done
  shift
  local deadline=$((SECONDS + apt_patience)) status
  while :; do
    wait_for_apt
    status=0
    "${prefix[@]}" env DEBIAN_FRONTEND=noninteractive apt-get \
      -o DPkg::Lock::Timeout="$apt_patience" "$@" || status=$?
    if [ "$status" -eq 0 ] || ((SECONDS >= deadline)) ||
      ! apt_lock_holder "${apt_locks[@]}" >/dev/null; then
      return "$status"
    fi
  done
}

# release_archives SUITE: the machine's own archives, as its apt reaches
# them (a mirror, a proxy's address), named for the Debian release SUITE,
# one "deb URI SUITE[-part] COMPONENTS" line each: the machine's release
# lends its archives under that name (bookworm-security becomes
# bullseye-security). Fails, saying why, when apt names none.
release_archives() {
  local suite=$1 host_codename
  host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ -z "$host_codename" ]; then
    echo "lorvane: the machine's release has no code name (/etc/os-release)" >&2
    return 1
  fi
  local lines
  lines=$(apt-get indextargets --format '$(TARGET_OF) $(IDENTIFIER) $(REPO_URI) $(RELEASE) $(COMPONENT)' |
    awk -v host="$host_codename" -v suite="$suite" '
      $1 == "deb" && $2 == "Packages" &&
        ($4 == host || index($4, host "-") == 1) {
        release = suite substr($4, length(host) + 1)
        key = $3 " " release
        if (!(key in parts)) order[++n] = key
        if (index(" " parts[key] " ", " " $5 " ") == 0)
          parts[key] = parts[key] (parts[key] == "" ? "" : " ") $5
      }
      END { for (i = 1; i <= n; i++) print "deb " order[i] " " parts[order[i]] }')
  if [ -z "$lines" ]; then
    echo "lorvane: apt on this machine names no archive of $host_codename (apt-get indextargets)" >&2
    return 1
  fi
  echo "$lines"
}

# apt_proxy_options: mmdebstrap's --aptopt for each proxy the machine's apt
# goes through, one a line.
apt_proxy_options() {
  apt-config dump | grep -E '^Acquire::(http|https|ftp)::Proxy[ :]' |
    sed 's/^/--aptopt=/' || true
}
