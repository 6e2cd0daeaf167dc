#!/usr/bin/env bash
# Installs what is missing (the test tools too), builds, and runs every test:
# the suite through ctest and as one process, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer (with the check that planted leaks are
# caught), and a bounded run of the xlsx reader's fuzzer (any crash, leak or
# timeout fails). Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/deps.sh --test

cmake --preset ci
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --no-tests=error
./build/lorvane_tests --gtest_brief=1

cmake --preset asan
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure --no-tests=error
LSAN_OPTIONS="suppressions=$PWD/testing/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./build-asan/lorvane_tests --gtest_brief=1

cmake --preset fuzz
cmake --build build-fuzz -j"$jobs" --target xlsx_read_fuzzer
corpus=build-fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
./build-fuzz/xlsx_read_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" \
  -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$corpus" output/print/testdata/xlsx_corpus
echo "fuzzer: no crash, leak or timeout"
