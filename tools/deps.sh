#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lorvane needs.
# Packages already present are left alone; with nothing missing, nothing is asked of apt.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  libxlsxwriter-dev libzip-dev libexpat1-dev libcairo2-dev libpango1.0-dev libcups2-dev
  tcl8.6-dev tk8.6-dev
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev
  # run
  fonts-noto-cjk fonts-wqy-microhei
  # tests: a display, real clicks, a private print server, readers nobody here wrote
  xvfb xauth xdotool x11-utils desktop-file-utils
  cups-daemon cups-client cups-filters poppler-utils python3-openpyxl imagemagick
  # the fuzzer and the sanitizer build
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${missing[@]}"
