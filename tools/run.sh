#!/usr/bin/env bash
# Installs what building and running need, builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default
cmake --build build -j"$(nproc)" --target lorvane
exec ./build/lorvane
