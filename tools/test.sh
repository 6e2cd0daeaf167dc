#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded
# run of the xlsx reader's fuzzer (any crash, leak or timeout fails).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/deps.sh

cmake --preset default
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

cmake --preset asan
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure

cmake --preset fuzz
cmake --build build-fuzz -j"$jobs" --target xlsx_read_fuzzer
corpus=build-fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
./build-fuzz/xlsx_read_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" \
  -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$corpus" output/testdata/xlsx_corpus
echo "fuzzer: no crash, leak or timeout"
