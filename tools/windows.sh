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
source tools/source_packages.sh
tool=windows

add_deb_src

# Libraries built for another host (the 64-bit build of before) are no use.
if [ -d "$prefix" ] && [ "$(cat "$prefix/.host" 2>/dev/null)" != "$host" ]; then
  rm -rf "$prefix" "$out/deps-build" "$out/build"
fi
mkdir -p "$prefix" "$sources"
echo "$host" >"$prefix/.host"

# A library's build: begin_library NAME PACKAGE PATTERN [LICENCE] fetches its
# source (into $dir, $version), notes for the download's list of libraries
# the package and version it comes from and its licence file (a path in the
# source tree), and says whether it must be built, that is whether the
# prefix holds no build of this version; each step of its build is logged
# to build-windows/deps-build/NAME.log, and a step that fails stops the
# script with one line naming the library and its version; done_with
# records the version built.
declare -A built_from licence_of
begin_library() {
  library=$1
  fetch_source "$2" "$3"
  if [ -n "${4:-}" ]; then
    built_from[$library]="$2 $version"
    licence_of[$library]=$dir/$4
  fi
  log=$out/deps-build/$library.log
  [ "$(cat "$prefix/.built-$library" 2>/dev/null)" != "$version" ] || return 1
  echo "windows: building $library $version"
  rm -rf "${out:?}/deps-build/$library"
  mkdir -p "$out/deps-build/$library"
  : >"$log"
}
step() {
  ("$@") >>"$log" 2>&1 || {
    echo "windows: $library $version failed to build (${log#"$root"/})" >&2
    exit 1
  }
}
in_dir() { cd "$1" && shift && "$@"; }
done_with() { echo "$version" >"$prefix/.built-$library"; }

# C code that calls a function it never declared is broken (GCC 14 refuses
# it): a patch that no longer fits the configuration fails the library's
# build, not the program's link.
strict_c=-Werror=implicit-function-declaration

cmake_library() {
  local src=$1
  shift
  step cmake -S "$src" -B "$out/deps-build/$library" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$strict_c" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  step cmake --build "$out/deps-build/$library" -j"$jobs"
  step cmake --install "$out/deps-build/$library"
}

# Tcl or Tk, static, through their own win/configure.
tcl_tk_library() {
  step in_dir "$out/deps-build/$library" "$dir/win/configure" --host=$host \
    --prefix="$prefix" --enable-threads --disable-shared "$@"
  step make -C "$out/deps-build/$library" -j"$jobs"
  step make -C "$out/deps-build/$library" install
}

start=$(date +%s)
# Each library configured as its Debian package configures it (debian/rules),
# since Debian's patches, security updates included, are only ever built that
# way; what a static Windows build has no use for (shared libraries, tools,
# tests, codecs and crypto of other libraries) is left out.
#
# expat: through its own autotools build, as Debian's: with DTD support and
# XML_GE, as its CFLAGS give it, and its assertions kept, as Debian keeps
# them. (The reader refuses any DTD itself.)
if begin_library expat expat 'expat-2.*' expat/COPYING; then
  step cp -a "$dir/expat/." "$out/deps-build/expat/src"
  step in_dir "$out/deps-build/expat/src" ./buildconf.sh
  step in_dir "$out/deps-build/expat/src" ./configure --host=$host --prefix="$prefix" \
    --disable-shared --enable-static --without-docbook --without-xmlwf \
    --without-examples --without-tests CFLAGS="-O2 -Wall -DXML_GE=1 $strict_c"
  step make -C "$out/deps-build/expat/src" -j"$jobs"
  step make -C "$out/deps-build/expat/src" install
  done_with
fi
# libzip: Debian's CMake defaults; its crypto and bzip2 are for encrypted and
# bzip2 archives, which an .xlsx never is.
if begin_library libzip libzip 'libzip-1.*' LICENSE; then
  cmake_library "$dir" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  done_with
fi
# libxlsxwriter: Debian links the system's minizip and OpenSSL's MD5; here
# its bundled copies of the same (Debian patches neither).
if begin_library libxlsxwriter libxlsxwriter 'libxlsxwriter-1.*' License.txt; then
  cmake_library "$dir" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
  done_with
fi
# googletest: the test programs' only, never shipped.
if begin_library googletest googletest 'googletest-1.*'; then
  cmake_library "$dir" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON
  done_with
fi
# Tcl and Tk: Debian builds them with unix/configure, for X11; Windows has
# its own, win/configure. Tk is built against this Tcl build, so a new Tcl
# means a new Tk.
if begin_library tcl tcl8.6 'tcl8.6-8.6.*' license.terms; then
  rm -f "$prefix/.built-tk"
  tcl_tk_library
  done_with
fi
tcl_dir=$dir
if begin_library tk tk8.6 'tk8.6-8.6.*' license.terms; then
  tcl_tk_library --with-tcl="$out/deps-build/tcl"
  done_with
fi
tk_dir=$dir
echo "windows: libraries ready in $prefix ($(( $(date +%s) - start )) s)"

cmake --preset windows -DLORVANE_TK_SOURCE="$tk_dir" >/dev/null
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

# What the download owes the libraries built into the program: Lorvane's own
# licence, and one file naming each library, the source package and version
# it was built from, and its licence text. For Windows' Notepad (that of
# Windows 7 too): CRLF line ends, and UTF-8 marked as such.
as_windows_text() { sed 's/\r$//; s/$/\r/'; }
as_windows_text <LICENSE >"$folder/LICENSE.txt"
# A package of the machine's, as "source-package version" (and the binary's
# version where it says more).
package_of() {
  local package source binary
  read -r package source binary < <(dpkg-query -W \
    -f='${source:Package} ${source:Version} ${Version}\n' "$1")
  if [ "$source" = "$binary" ]; then echo "$package $source"; else echo "$package $source (built as $binary)"; fi
}
# zlib is the copy in Tcl's source: the linker takes it before Debian's
# libz-mingw-w64, which is named in the link too, under the same licence.
zlib_version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"$/\1/p' "$tcl_dir/compat/zlib/zlib.h")
sed -n '/^Copyright notice:/,$p' "$tcl_dir/compat/zlib/README" >"$out/zlib-licence.txt"
libraries=(
  "Tcl|${built_from[tcl]}|${licence_of[tcl]}|Its own copy of libtommath (libtommath/) is built in with it, in the public domain (the Unlicense), as its files say."
  "Tk|${built_from[tk]}|${licence_of[tk]}|"
  "libxlsxwriter|${built_from[libxlsxwriter]}|${licence_of[libxlsxwriter]}|Built with its own copies of minizip, tmpfileplus, the MD5 code and emyg_dtoa, whose licences follow its own."
  "libzip|${built_from[libzip]}|${licence_of[libzip]}|"
  "Expat|${built_from[expat]}|${licence_of[expat]}|"
  "zlib $zlib_version|${built_from[tcl]}|$out/zlib-licence.txt|The copy of zlib in Tcl's source (compat/zlib), which libzip and libxlsxwriter use too."
  "MinGW-w64 runtime (the C runtime's start-up code, winpthreads)|$(package_of mingw-w64-i686-dev)|/usr/share/doc/mingw-w64-i686-dev/copyright|"
  "GCC runtime libraries (libstdc++, libgcc)|$(package_of gcc-mingw-w64-i686-posix-runtime)|/usr/share/doc/gcc-mingw-w64-base/copyright|Under the GPL version 3 with the GCC Runtime Library Exception, which lets a program compiled with GCC carry them under terms of its own."
)
{
  printf '\xef\xbb\xbf'
  echo "Lorvane for Windows: the libraries built into lorvane.exe"
  echo "本文件列出 lorvane.exe 里所用的各个程序库、它们的版本和许可证原文（英文）。"
  echo
  echo "Lorvane's own licence is in LICENSE.txt. Each library below was built"
  echo "from Debian's source package of the version given, with Debian's patches."
  echo
  for entry in "${libraries[@]}"; do
    IFS='|' read -r name from _ _ <<<"$entry"
    echo "  $name: $from"
  done
  for entry in "${libraries[@]}"; do
    IFS='|' read -r name from file note <<<"$entry"
    [ -n "$from" ] && [ -s "$file" ] ||
      { echo "windows: no version or licence for $name" >&2; exit 1; }
    echo
    echo "=========================================================================="
    echo "$name"
    echo "Source package: $from (Debian)"
    [ -z "$note" ] || fold -s -w 74 <<<"$note"
    echo "=========================================================================="
    echo
    cat "$file"
  done
} | as_windows_text >"$folder/THIRD-PARTY-LICENSES.txt"
# Signed, where a certificate is given (tools/sign.sh), before the setup
# program and the zip take it in.
[ -z "${LORVANE_SIGN_PKCS12:-}" ] || bash tools/sign.sh authenticode "$folder/lorvane.exe"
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
# The MSI (packaging/windows/lorvane.wxs): the folder's files as wixl-heat
# lists them, a version of three numbers as Windows Installer compares them.
msi=$out/lorvane-$version.msi
msi_version=$version
while [ "$(tr -cd . <<<"$msi_version" | wc -c)" -lt 2 ]; do msi_version=$msi_version.0; done
(cd "$out" && find Lorvane -type f | LC_ALL=C sort |
  wixl-heat --prefix Lorvane/ --directory-ref INSTALLDIR --component-group CG.files \
    --var var.SourceDir |
  sed 's|<Directory Id="dir[0-9A-F]*" Name="lib">|<Directory Id="LIBDIR" Name="lib">|' \
    >"$generated/files.wxs")
# (wixl finds sources by paths relative to here: it takes no absolute one.)
wixl -a x86 -D Version="$msi_version" -D SourceDir="${folder#"$root"/}" \
  -D Icon="${generated#"$root"/}/lorvane.ico" -o "$msi" packaging/windows/lorvane.wxs \
  "${generated#"$root"/}/files.wxs"
if [ -n "${LORVANE_SIGN_PKCS12:-}" ]; then
  bash tools/sign.sh authenticode "$setup" "$msi"
else
  echo "windows: unsigned: no certificate given (LORVANE_SIGN_PKCS12, tools/sign.sh)"
fi
bash tools/checksums.sh "$out" "$setup" "$zip" "$msi"
echo "windows: $setup ($(du -h "$setup" | cut -f1)), $zip ($(du -h "$zip" | cut -f1)), $msi ($(du -h "$msi" | cut -f1))"
