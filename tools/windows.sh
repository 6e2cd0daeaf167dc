#!/usr/bin/env bash
# Builds Lorvane for Windows on Debian, as a 32-bit program that runs on 32-
# and 64-bit Windows alike: installs what is missing
# (tools/deps.sh --windows), adds Debian's source archive to apt where it is
# missing, cross-builds the libraries from Debian's own source packages into
# build-windows/deps (once; later runs reuse them) and the program with the
# project's toolchain file and preset "windows". Leaves the ready-to-run
# folder build-windows/Lorvane/ (lorvane.exe and the Tcl/Tk script
# libraries it needs), the setup program
# build-windows/lorvane-<version>-setup.exe and the same folder as
# build-windows/lorvane-<version>-windows-x86.zip. Nothing comes from
# anywhere but Debian's archive.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
prefix=$out/deps
sources=$out/deps-src
host=i686-w64-mingw32
jobs=$(nproc)
toolchain=$root/cmake/mingw-w64-i686.cmake

bash tools/deps.sh --windows
source tools/apt.sh

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs deb-src entries for the suites the machine uses.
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

# Libraries built for another host (the 64-bit build of before) are no use.
if [ -d "$prefix" ] && [ "$(cat "$prefix/.host" 2>/dev/null)" != "$host" ]; then
  rm -rf "$prefix" "$out/deps-build" "$out/build"
fi
mkdir -p "$prefix" "$sources"
echo "$host" >"$prefix/.host"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The unpacked source of a Debian source package, fetched once.
source_of() {
  local package=$1
  local dir
  dir=$(find "$sources" -maxdepth 1 -type d -name "$2" | head -n1)
  if [ -z "$dir" ]; then
    # The newest version, else the release's (a mirror may lack the
    # security archive's sources).
    (cd "$sources" && { apt-get source -q "$package" >/dev/null 2>&1 ||
      apt-get source -q "$package/$codename" >/dev/null; })
    dir=$(find "$sources" -maxdepth 1 -type d -name "$2" | head -n1)
  fi
  [ -n "$dir" ] || { echo "windows: no source of $package" >&2; exit 1; }
  echo "$dir"
}

# Builds a library once: its stamp in the prefix says it is there.
built() { [ -f "$prefix/.built-$1" ]; }
done_with() { touch "$prefix/.built-$1"; }

cmake_library() {
  local name=$1 dir=$2
  shift 2
  cmake -S "$dir" -B "$out/deps-build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$out/deps-build/$name" -j"$jobs" >/dev/null
  cmake --install "$out/deps-build/$name" >/dev/null
}

# Tcl or Tk, static, through their own win/configure.
tcl_tk_library() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$out/deps-build/$name"
  (cd "$out/deps-build/$name" &&
    "$dir/win/configure" -q --host=$host --prefix="$prefix" \
      --enable-threads --disable-shared "$@" >/dev/null &&
    make -s -j"$jobs" >/dev/null && make -s install >/dev/null)
  done_with "$name"
}

start=$(date +%s)
if ! built expat; then
  # Through its CMake build without DTD support: the reader refuses every
  # DTD anyway, and Debian's patched source tests "#if XML_DTD == 1", which
  # the CMake build's empty definition of XML_DTD breaks.
  dir=$(source_of expat 'expat-2.*')
  cmake_library expat "$dir/expat" -DEXPAT_DTD=OFF -DEXPAT_SHARED_LIBS=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
  done_with expat
fi
if ! built libzip; then
  dir=$(source_of libzip 'libzip-1.*')
  cmake_library libzip "$dir" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  done_with libzip
fi
if ! built libxlsxwriter; then
  dir=$(source_of libxlsxwriter 'libxlsxwriter-1.*')
  cmake_library libxlsxwriter "$dir" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
  done_with libxlsxwriter
fi
if ! built googletest; then
  dir=$(source_of googletest 'googletest-1.*')
  cmake_library googletest "$dir" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON
  done_with googletest
fi
if ! built tcl; then
  tcl_tk_library tcl "$(source_of tcl8.6 'tcl8.6-8.6.*')"
fi
if ! built tk; then
  tcl_tk_library tk "$(source_of tk8.6 'tk8.6-8.6.*')" \
    --with-tcl="$out/deps-build/tcl"
fi
echo "windows: libraries ready in $prefix ($(( $(date +%s) - start )) s)"

cmake --preset windows \
  -DLORVANE_TK_SOURCE="$(source_of tk8.6 'tk8.6-8.6.*')" >/dev/null
cmake --build build-windows/build -j"$jobs"

# The ready-to-run folder: the program and the script libraries of Tcl and
# Tk it loads at start (no demos).
folder=$out/Lorvane
rm -rf "$folder"
mkdir -p "$folder/lib"
cp build-windows/build/lorvane.exe "$folder/"
cp -r "$prefix/lib/tcl8.6" "$folder/lib/"
cp -r "$prefix/lib/tk8.6" "$folder/lib/"
rm -rf "$folder/lib/tk8.6/demos" "$folder/lib/tk8.6/images"
echo "windows: $folder ready ($(du -sh "$folder" | cut -f1))"

# The setup program and the portable zip, named by the project's version.
generated=$out/build/windows
version=$(sed -n 's/^!define LORVANE_VERSION "\(.*\)"$/\1/p' "$generated/version.nsh")
[ -n "$version" ] || { echo "windows: no version in $generated/version.nsh" >&2; exit 1; }
setup=$out/lorvane-$version-setup.exe
makensis -V2 -DFOLDER="$folder" -DGENERATED="$generated" -DLICENSE="$root/LICENSE" \
  -DOUTFILE="$setup" packaging/windows/lorvane.nsi
zip=$out/lorvane-$version-windows-x86.zip
rm -f "$zip"
(cd "$out" && cmake -E tar cf "$zip" --format=zip Lorvane)
echo "windows: $setup ($(du -h "$setup" | cut -f1)), $zip ($(du -h "$zip" | cut -f1))"
