#!/usr/bin/env bash
# Installs the Debian packages Lorvane needs: to build and run it, or with
# --test also what its tests, benchmarks and sanitizer and fuzzer builds use,
# or with --windows what the Windows build from Debian needs (mingw-w64 with
# the posix thread model, Wine, the tools that unpack and build Debian's
# source packages), or with --portable what the portable packages' build
# and their tries in Debian 11 roots need (tools/portable.sh).
# Packages already present are left alone; with nothing missing, nothing is
# asked of apt. As root apt-get runs directly, otherwise through sudo; while
# another program installs, it waits its turn (tools/apt.sh).
set -euo pipefail
source "$(dirname "$0")/apt.sh"

packages=(
  # build
  build-essential cmake pkg-config
  libxlsxwriter-dev libzip-dev libexpat1-dev libcairo2-dev libpango1.0-dev libcups2-dev
  libnotify-dev
  # Tk and Tcl as pkg-config names them (tk.pc, tcl.pc): the unversioned
  # packages bring them, the 8.6 ones only the headers and libraries
  tcl-dev tk-dev tcl8.6-dev tk8.6-dev libx11-dev
  # run
  fonts-noto-cjk fonts-wqy-microhei
  # the icon, drawn from its SVG at build time
  librsvg2-bin
)
if [ "${1:-}" = "--test" ]; then
  packages+=(
    # the test and benchmark builds
    libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
    # a display, real clicks, a private print server, readers nobody here wrote
    xvfb xauth xdotool x11-utils desktop-file-utils strace lintian appstream
    # a session bus of their own and a real notification server on it
    dbus-daemon dbus-bin notification-daemon
    cups-daemon cups-client cups-filters poppler-utils python3-openpyxl imagemagick
    # CUPS's own network and USB backends (socket, ipp, lpd, usb) that the
    # tests' printers are reached through, and an SNMP agent in the part of
    # a printer that tells its faults
    cups snmpd
    libreoffice-calc-nogui
    # the Windows setup program's checks: its resources, its shortcuts, a
    # Chinese system
    icoutils liblnk-utils locales
    # the print benchmark's peer
    python3-reportlab
    # the fuzzer and the sanitizer build
    clang libclang-rt-14-dev
    # a fresh Debian 12 root for the README's first command
    mmdebstrap
  )
elif [ "${1:-}" = "--windows" ]; then
  packages+=(
    # the program, 32-bit, and the tests' stand-in for a 64-bit
    # spreadsheet application
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
    binutils-mingw-w64-i686 mingw-w64-i686-dev libz-mingw-w64-dev
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    # Wine running 32- and 64-bit programs (wine32 is of the i386
    # architecture, added to dpkg where missing)
    wine wine64 wine32:i386 dpkg-dev python3 file
    # expat's own build system, as Debian builds it (buildconf.sh)
    autoconf automake libtool
    # the setup program, and the MSI for a school's IT
    nsis wixl
    # Authenticode signatures where a certificate is given, and the
    # signing's test with a throwaway one (tools/sign.sh)
    osslsigncode openssl
  )
elif [ "${1:-}" = "--portable" ]; then
  packages+=(
    # Debian 11 roots to build against and to install into, Debian 12's
    # compilers for both architectures, arm64 programs run under qemu
    mmdebstrap crossbuild-essential-arm64 qemu-user-static binfmt-support
    # the packages' checks
    lintian dpkg-dev
    # the app-store package's program finds the Tcl and Tk it carries
    patchelf
    # the packages tried in a root of their own: a display, clicks, a
    # print server and readers of what it made
    xvfb xauth xdotool cups-daemon cups-client cups-filters poppler-utils
    python3-openpyxl
  )
elif [ $# -gt 0 ]; then
  echo "usage: bash tools/deps.sh [--test | --windows | --portable]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "lorvane: cannot install packages without root or sudo; as root, run: apt-get install ${missing[*]}" >&2
  exit 1
fi
if [[ " ${missing[*]}" == *":i386"* ]] &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${run[@]}" dpkg --add-architecture i386
fi
apt_get "${run[@]}" -- update -q
apt_get "${run[@]}" -- install -y -q "${missing[@]}"
