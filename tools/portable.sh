#!/usr/bin/env bash
# Builds the portable packages, build-portable/lorvane_<version>_amd64.deb
# and build-portable/lorvane_<version>_arm64.deb, for the Debian 10 and 11
# and Ubuntu 20.04 bases of UOS 20 and Kylin V10: installs what is missing
# (tools/deps.sh --portable), makes for each architecture a Debian 11
# (bullseye) root to build against with mmdebstrap from the machine's own
# archives (kept in build-portable/<arch>/sysroot, made again when its list
# of packages changes), builds libzip and libxlsxwriter into it statically
# from Debian's own source packages, and the program with Debian 12's
# compilers (cmake/portable.cmake), Debian 12's C++ library linked in. Each
# program is then checked: no glibc symbol newer than 2.28, no GLIBCXX at
# all, and only the shared libraries all three releases ship under the same
# soname; and each package with lintian. Beside each, the UOS app-store
# package of the same program (build-portable/<appid>_<version>_<arch>.deb,
# store_package below), and SHA256SUMS of them all; where a certificate is
# given (tools/sign.sh), a detached signature of each. With --suite it also builds the
# test suite against each root (build-portable/<arch>/build-suite), which
# testing/portable_suite_test.sh runs in a root of that release.
# LORVANE_PORTABLE_ARCHS (default "amd64 arm64") picks the architectures.
# Each step's time is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-portable
# The app id of the UOS app-store package, its one place: the package's,
# the desktop file's and the program's name. ".invalid" claims no one's
# domain; a publisher puts its own registered domain here, reversed,
# before submitting to the store.
appid=invalid.lorvane.lorvane
sources=$out/deps-src
tool=portable
jobs=$(nproc)
archs=(${LORVANE_PORTABLE_ARCHS:-amd64 arm64})
suite=""
case ${1:-} in
  --suite) suite=yes ;;
  "") ;;
  *) echo "usage: bash tools/portable.sh [--suite]" >&2; exit 2 ;;
esac

bash tools/deps.sh --portable
source tools/apt.sh
source tools/source_packages.sh
add_deb_src
mkdir -p "$out" "$sources"
# The machine's own settings must not reach into the build (a LIBRARY_PATH
# of the machine's is searched before the root's libraries).
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH PKG_CONFIG_PATH

step_start=$(date +%s)
timed() {
  local now
  now=$(date +%s)
  echo "portable: $* ($((now - step_start)) s)"
  step_start=$now
}

# What the program is built against: Debian 11's development packages of
# every library it links dynamically.
root_packages=(libc6-dev libgcc-s1 tcl8.6-dev tk8.6-dev tcl-dev tk-dev
  libx11-dev libexpat1-dev libcairo2-dev libpango1.0-dev libcups2-dev
  libnotify-dev zlib1g-dev libglib2.0-dev
  # and the test suite's: it is built against the same root and run in one
  # (testing/portable_suite_test.sh)
  libgtest-dev libgmock-dev libxtst-dev)
# The release's own archive and its updates: a sysroot needs the headers
# and link names, which security updates do not change, and a mirror may
# lack the older release's security archive.
mapfile -t archives < <(release_archives bullseye | grep -v -- '-security ')
[ ${#archives[@]} -gt 0 ] || { echo "portable: no archive to make a root from" >&2; exit 1; }
mapfile -t apt_options < <(apt_proxy_options)

# The shared libraries a program may need: those that Debian 10, Debian 11
# and Ubuntu 20.04 all ship under the same soname, with the package that
# has each there ("libgcc-s1 | libgcc1": Debian 10 calls it libgcc1).
declare -A package_of_soname=(
  [libc.so.6]=libc6 [libm.so.6]=libc6 [libpthread.so.0]=libc6 [libdl.so.2]=libc6
  [ld-linux-x86-64.so.2]=libc6 [ld-linux-aarch64.so.1]=libc6
  [libgcc_s.so.1]="libgcc-s1 | libgcc1"
  [libtcl8.6.so]=libtcl8.6 [libtk8.6.so]=libtk8.6 [libX11.so.6]=libx11-6
  [libcairo.so.2]=libcairo2 [libpango-1.0.so.0]=libpango-1.0-0
  [libpangocairo-1.0.so.0]=libpangocairo-1.0-0 [libgobject-2.0.so.0]=libglib2.0-0
  [libglib-2.0.so.0]=libglib2.0-0 [libgio-2.0.so.0]=libglib2.0-0
  [libnotify.so.4]=libnotify4 [libcups.so.2]=libcups2 [libexpat.so.1]=libexpat1
  [libz.so.1]=zlib1g
)
glibc_limit=2.28

# Root-owned absolute links in a root point at the machine's own files:
# each becomes relative, to its file in the root.
relative_links() {
  local sysroot=$1 link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done < <(find "$sysroot" -type l -lname '/*' -print0)
}

# A root of the architecture $1 in $2, made unless one of the same list of
# packages is there.
make_sysroot() {
  local arch=$1 sysroot=$2 wanted
  wanted="${root_packages[*]} | ${archives[*]}"
  if [ -f "$sysroot/.lorvane-packages" ] && [ "$(cat "$sysroot/.lorvane-packages")" = "$wanted" ]; then
    return 0
  fi
  as_root rm -rf "$sysroot"
  local list
  list=$(IFS=,; echo "${root_packages[*]}")
  # Made as root (through sudo for anyone else), then handed to the one who
  # builds, who installs the static libraries into it.
  as_root mmdebstrap --quiet --mode=root --variant=extract --arch="$arch" \
    "${apt_options[@]}" --include="$list" bullseye "$sysroot" "${archives[@]}" \
    >"$out/$arch/mmdebstrap.log" 2>&1 ||
    { echo "portable: cannot make the $arch root: $(tail -n 20 "$out/$arch/mmdebstrap.log")" >&2; exit 1; }
  [ "$(id -u)" -eq 0 ] || as_root chown -R "$(id -u):$(id -g)" "$sysroot"
  relative_links "$sysroot"
  echo "$wanted" >"$sysroot/.lorvane-packages"
}

# A static library of the source package $1 (its tree matching $2) built
# for the root into its /usr/local, once per version and root.
declare -A built_from licence_of
static_library() {
  local library=$1 package=$2 pattern=$3 licence=$4
  shift 4
  fetch_source "$package" "$pattern"
  built_from[$library]="$package $version"
  licence_of[$library]=$dir/$licence
  local mark=$sysroot/usr/local/.built-$library
  [ "$(cat "$mark" 2>/dev/null)" != "$version" ] || return 0
  local build=$out/$arch/deps-build/$library log=$out/$arch/deps-build/$library.log
  rm -rf "$build" && mkdir -p "$build"
  { cmake -S "$dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/portable.cmake" \
      -DLORVANE_SYSROOT="$sysroot" -DLORVANE_TRIPLET="$triplet" \
      -DLORVANE_PROCESSOR="$processor" -DCMAKE_INSTALL_PREFIX=/usr/local \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DBUILD_SHARED_LIBS=OFF "$@" &&
    cmake --build "$build" -j"$jobs" &&
    DESTDIR=$sysroot cmake --install "$build"; } >"$log" 2>&1 ||
    { echo "portable: $library $version failed to build for $arch (${log#"$root"/})" >&2; exit 1; }
  echo "$version" >"$mark"
}

# Fails unless the program $1 needs only glibc symbols up to 2.28, no
# GLIBCXX and only the listed sonames; sets $depends to its packages.
check_program() {
  local program=$1 need too_new sonames soname
  need=$(LC_ALL=C "$objdump" -T "$program" | grep -o 'GLIBC_[0-9.]*' | sort -u -V)
  too_new=$(echo "$need" | sed 's/^GLIBC_//' | while read -r v; do
    [ "$(printf '%s\n%s\n' "$glibc_limit" "$v" | sort -V | tail -n1)" = "$glibc_limit" ] || echo "GLIBC_$v"
  done)
  [ -z "$too_new" ] ||
    { echo "portable: $program needs glibc symbols newer than $glibc_limit: $too_new" >&2; exit 1; }
  if LC_ALL=C "$objdump" -T "$program" | grep -q 'GLIBCXX_\|CXXABI_'; then
    echo "portable: $program needs the system's C++ library" >&2
    exit 1
  fi
  sonames=$(LC_ALL=C "$objdump" -p "$program" | awk '$1 == "NEEDED" { print $2 }')
  local packages=()
  for soname in $sonames; do
    [ -n "${package_of_soname[$soname]:-}" ] ||
      { echo "portable: $program needs $soname, which is not among the libraries every target ships" >&2; exit 1; }
    packages+=("${package_of_soname[$soname]}")
  done
  local newest=${need##*GLIBC_}
  depends="libc6 (>= $newest)"
  while read -r p; do
    [ -z "$p" ] || [ "$p" = libc6 ] || depends+=", $p"
  done < <(printf '%s\n' "${packages[@]}" | sort -u)
  echo "portable: $arch needs glibc $newest at most and $(echo $sonames)"
}

# The UOS app-store package of $arch from the portable build in $build:
# everything under /opt/apps/$appid (the store's layout, its "info" file),
# Tcl and Tk of the root (Debian 11's builds of them, which a stock UOS or
# Kylin desktop lacks) carried in files/lib, found there by the program
# (its RUNPATH, and its own look for their script libraries), no
# maintainer scripts; depending only on what every such desktop has.
store_package() {
  local stage=$out/$arch/store prefix lib version4 store_depends size
  rm -rf "$stage"
  prefix=$stage/opt/apps/$appid
  mkdir -p "$prefix"/files/{bin,lib,doc} "$prefix"/entries/applications "$stage/DEBIAN"
  install -m 755 "$build/lorvane" "$prefix/files/bin/$appid"
  patchelf --set-rpath '$ORIGIN/../lib' "$prefix/files/bin/$appid"
  lib=$sysroot/usr/lib/$triplet
  for so in libtcl8.6.so libtk8.6.so; do install -m 644 "$(realpath "$lib/$so")" "$prefix/files/lib/$so"; done
  cp -rL "$sysroot/usr/share/tcltk/tcl8.6" "$sysroot/usr/share/tcltk/tk8.6" "$prefix/files/lib/"
  chmod -R u=rwX,go=rX "$prefix/files/lib"
  install -m 644 "$out/$arch/copyright" "$prefix/files/doc/copyright"
  install -m 644 "$build/changelog.gz" "$prefix/files/doc/changelog.gz"
  {
    cat "$third_party"
    for package in libtcl8.6 libtk8.6; do
      echo
      echo "=========================================================================="
      echo "$package: Debian 11's build, source package $(zcat "$sysroot/usr/share/doc/$package/changelog.Debian.gz" | head -n1 | sed 's/^\([^ ]*\) (\([^)]*\)).*/\1 \2/'), in files/lib"
      echo "=========================================================================="
      echo
      cat "$sysroot/usr/share/doc/$package/copyright"
    done
  } >"$prefix/files/doc/THIRD-PARTY-LICENSES"
  sed -e "s|^Exec=.*|Exec=/opt/apps/$appid/files/bin/$appid|" -e "s|^Icon=.*|Icon=$appid|" \
    packaging/lorvane.desktop >"$prefix/entries/applications/$appid.desktop"
  for size_dir in "$build"/icons/*x*; do
    mkdir -p "$prefix/entries/icons/hicolor/${size_dir##*/}/apps"
    install -m 644 "$size_dir/lorvane.png" "$prefix/entries/icons/hicolor/${size_dir##*/}/apps/$appid.png"
  done
  mkdir -p "$prefix/entries/icons/hicolor/scalable/apps"
  install -m 644 packaging/lorvane.svg "$prefix/entries/icons/hicolor/scalable/apps/$appid.svg"
  version4=$version
  while [ "$(tr -cd . <<<"$version4" | wc -c)" -lt 3 ]; do version4=$version4.0; done
  cat >"$prefix/info" <<INFO
{
  "appid": "$appid",
  "name": "Lorvane",
  "version": "$version4",
  "arch": ["$arch"],
  "permissions": {
    "autostart": false,
    "notification": true,
    "trayicon": false,
    "clipboard": false,
    "account": false,
    "bluetooth": false,
    "camera": false,
    "audio_record": false,
    "installed_apps": false
  }
}
INFO
  # What the program needs, Tcl and Tk now its own; Tk's own needs.
  store_depends=$(sed -e 's/, libtcl8.6//; s/, libtk8.6//' <<<"$depends")
  store_depends+=", libxft2, libfontconfig1, libxss1, fonts-wqy-microhei | fonts-noto-cjk"
  size=$(du -sk "$stage/opt" | cut -f1)
  cat >"$stage/DEBIAN/control" <<CONTROL
Package: $appid
Version: $version4
Architecture: $arch
Maintainer: Lorvane developers <dev@lorvane.invalid>
Installed-Size: $size
Depends: $store_depends
Section: education
Priority: optional
Homepage: https://lorvane.invalid/
Description: arithmetic worksheets for first-year pupils (app-store package)
 Lorvane makes and prints arithmetic worksheets for first-year pupils: in
 one window choose how many pages and one of seven kinds of problem, and it
 saves a workbook of 100 fresh problems a page and prints it at once.
 .
 This is the package for the UOS app store, everything under
 /opt/apps/$appid, Tcl and Tk inside.
CONTROL
  (cd "$stage" && find opt -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  store_deb=$out/${appid}_${version4}_$arch.deb
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$store_deb" >/dev/null
  [ -z "${LORVANE_SIGN_PKCS12:-}" ] || bash tools/sign.sh detached "$store_deb"
}

version=""
for arch in "${archs[@]}"; do
  case $arch in
    amd64) triplet=x86_64-linux-gnu processor=x86_64 ;;
    arm64) triplet=aarch64-linux-gnu processor=aarch64 ;;
    *) echo "portable: no build for $arch" >&2; exit 2 ;;
  esac
  objdump=$triplet-objdump
  sysroot=$out/$arch/sysroot
  mkdir -p "$out/$arch"
  make_sysroot "$arch" "$sysroot"
  timed "$arch: Debian 11 root ready"
  # libzip: Debian's CMake defaults, without the crypto and compression
  # libraries of encrypted or bzip2 archives, which an .xlsx never is.
  static_library libzip libzip 'libzip-1.*' LICENSE \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  # libxlsxwriter: its bundled minizip and MD5 where Debian links the
  # system's (Debian patches neither).
  static_library libxlsxwriter libxlsxwriter 'libxlsxwriter-1.*' License.txt \
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
  timed "$arch: libzip and libxlsxwriter built"

  build=$out/$arch/build
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/portable.cmake" \
    -DLORVANE_SYSROOT="$sysroot" -DLORVANE_TRIPLET="$triplet" \
    -DLORVANE_PROCESSOR="$processor" -DLORVANE_PORTABLE=ON \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLORVANE_WERROR=ON \
    -DLORVANE_DEB_ARCH="$arch" -DLORVANE_DEB_DEPENDS=pending >/dev/null
  cmake --build "$build" -j"$jobs" --target lorvane gzipped_docs
  check_program "$build/lorvane"
  timed "$arch: program built and checked"

  # The copyright file names what is built in; the licences follow it.
  third_party=$out/$arch/THIRD-PARTY-LICENSES
  {
    echo "Lorvane's portable packages: the libraries built into /usr/bin/lorvane"
    echo
    for library in libxlsxwriter libzip; do
      echo "  $library: Debian source package ${built_from[$library]}"
    done
    echo "  GCC's C++ library (libstdc++): $(dpkg-query -W -f='${source:Package} ${source:Version}' libstdc++-12-dev)"
    for library in libxlsxwriter libzip; do
      echo
      echo "=========================================================================="
      echo "$library (${built_from[$library]})"
      echo "=========================================================================="
      echo
      cat "${licence_of[$library]}"
    done
    echo
    echo "=========================================================================="
    echo "GCC's C++ library: the GPL version 3 with the GCC Runtime Library"
    echo "Exception, which lets a program compiled with GCC carry it under terms of"
    echo "its own; the texts are in /usr/share/common-licenses/GPL-3 and below."
    echo "=========================================================================="
    echo
    cat /usr/share/doc/gcc-12-base/copyright
  } >"$third_party"
  sed '/^Upstream-Contact:/a Comment: This build has libxlsxwriter, libzip and GCC'"'"'s C++ library built\n into the program; their versions and licences are in THIRD-PARTY-LICENSES\n beside this file.' \
    packaging/copyright >"$out/$arch/copyright"
  cmake "$build" -DLORVANE_DEB_DEPENDS="$depends" \
    -DLORVANE_COPYRIGHT="$out/$arch/copyright" -DLORVANE_THIRD_PARTY="$third_party" >/dev/null
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/lorvane_*_"$arch".deb)
  cp "$deb" "$out/"
  deb=$out/$(basename "$deb")
  lintian --fail-on error,warning,info --tag-display-limit 0 "$deb" ||
    { echo "portable: lintian finds fault with $deb" >&2; exit 1; }
  timed "$arch: $(basename "$deb") made, lintian clean"
  [ -z "${LORVANE_SIGN_PKCS12:-}" ] || bash tools/sign.sh detached "$deb"
  version=$(dpkg-deb -f "$deb" Version)
  store_package
  timed "$arch: $(basename "$store_deb") made, the app-store package"

  if [ -n "$suite" ]; then
    cmake -S "$root" -B "$out/$arch/build-suite" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/portable.cmake" \
      -DLORVANE_SYSROOT="$sysroot" -DLORVANE_TRIPLET="$triplet" \
      -DLORVANE_PROCESSOR="$processor" -DLORVANE_PORTABLE=ON \
      -DLORVANE_WERROR=ON -DLORVANE_REQUIRE_TESTS=ON \
      -DLORVANE_DEB_ARCH="$arch" -DLORVANE_DEB_DEPENDS="$depends" >/dev/null
    cmake --build "$out/$arch/build-suite" -j"$jobs"
    timed "$arch: the test suite built"
  fi
done
[ -n "${LORVANE_SIGN_PKCS12:-}" ] ||
  echo "portable: unsigned: no certificate given (LORVANE_SIGN_PKCS12, tools/sign.sh)"
(cd "$out" && bash "$root/tools/checksums.sh" . lorvane_*.deb "$appid"_*.deb)
