# Sourced by the tools that build libraries from Debian's own source
# packages (tools/windows.sh, tools/portable.sh): the deb-src entries apt
# needs, and each source package fetched once per version. The caller sets
# $sources (where they are kept) and $tool (the name its lines begin with),
# and sources tools/apt.sh first.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# apt-get source needs deb-src entries for the suites the machine uses.
add_deb_src() {
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        as_root tee /etc/apt/sources.list.d/lorvane-deb-src.sources >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
        as_root tee /etc/apt/sources.list.d/lorvane-deb-src.list >/dev/null
    fi
    if [ "$(id -u)" -eq 0 ]; then apt_get -- update -q; else apt_get sudo -- update -q; fi
  fi
}

# The newest version of the source package $1 that apt knows (the security
# archive's too).
newest_source() {
  local newest="" v
  while read -r v; do
    if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then
      newest=$v
    fi
  done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')
  echo "$newest"
}

# The version a fetched source package's .dsc in the folder $1 gives.
dsc_version() { sed -n 's/^Version: //p' "$1"/*.dsc 2>/dev/null | head -n1; }

# Fetches the source package $1, unpacked with Debian's patches applied, once
# per version into $sources/$1/<version>; sets $dir to its tree (the folder
# matching $2) and $version to the source package's version. A new version
# (a security update) is fetched and built afresh.
fetch_source() {
  local package=$1 pattern=$2 wanted fetch
  wanted=$(newest_source "$package")
  dir=""
  if [ -n "$wanted" ] && [ -d "$sources/$package/$wanted" ]; then
    dir=$(find "$sources/$package/$wanted" -mindepth 1 -maxdepth 1 -type d -name "$pattern" | head -n1)
  fi
  if [ -z "$dir" ]; then
    fetch=$sources/$package/.fetch
    rm -rf "$fetch" && mkdir -p "$fetch"
    # The newest version, else the release's (a mirror may lack the
    # security archive's sources).
    (cd "$fetch" && { apt-get source -q "$package" >/dev/null 2>&1 ||
      apt-get source -q "$package/$codename" >/dev/null 2>&1; }) ||
      { echo "$tool: cannot fetch the source of $package${wanted:+ $wanted} (apt-get source)" >&2; exit 1; }
    version=$(dsc_version "$fetch")
    [ -n "$version" ] || { echo "$tool: no version in the source of $package" >&2; exit 1; }
    rm -rf "${sources:?}/$package/$version"
    mv "$fetch" "$sources/$package/$version"
    dir=$(find "$sources/$package/$version" -mindepth 1 -maxdepth 1 -type d -name "$pattern" | head -n1)
  fi
  [ -n "$dir" ] || { echo "$tool: no source of $package" >&2; exit 1; }
  version=$(dsc_version "$(dirname "$dir")")
}

