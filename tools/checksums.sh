#!/usr/bin/env bash
# bash tools/checksums.sh FOLDER FILE...: writes FOLDER/SHA256SUMS for the
# downloads named (and their signatures, where there are any), as
# sha256sum writes it, so that "sha256sum -c SHA256SUMS" checks them.
set -euo pipefail
folder=$1
shift
cd "$folder"
files=()
for file in "$@"; do
  files+=("${file##*/}")
  [ ! -e "${file##*/}.p7s" ] || files+=("${file##*/}.p7s")
done
sha256sum -- "${files[@]}" >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
echo "checksums: $folder/SHA256SUMS ($(printf '%s ' "${files[@]}"))"
