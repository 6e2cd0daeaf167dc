#!/usr/bin/env bash
# Installs what is missing (the test tools too), builds, and runs every test:
# the suite through ctest and as one process, and the same under
# AddressSanitizer and UndefinedBehaviorSanitizer (with the check that
# planted leaks are caught); the README's first command in a fresh Debian 12
# root (as root); the Windows program cross-built and tested under Wine (its
# setup program, zip and MSI too, on 64- and 32-bit Windows, and their
# signing with a throwaway certificate); the portable packages and the UOS
# app-store packages for amd64 and arm64 made and tried in Debian 11 roots;
# and a
# bounded run of the print path's fuzzer (any crash, leak or timeout
# fails). Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The prints followed through CUPS's own backends wait out the follower's
# bounds (a printer not reached is told after 25 s) and the backends' own
# retries, a minute or more each: ctest runs them, in both builds; the
# passes of the whole suite as one process leave them out.
long_waits='ToldOnTheDesktop.APrintIsFollowedToThePaper:ToldOnTheDesktop.APrinterUnpluggedOrBusyIsToldWithinItsBound:ToldOnTheDesktop.APrinterThatHasTheJobIsToldNothing:ToldOnTheDesktop.APrintersFaultsAreToldAsItsAgentReportsThem'

bash tools/deps.sh --test

cmake --preset ci
cmake --build build-ci -j"$jobs"
ctest --test-dir build-ci -j"$jobs" --output-on-failure --no-tests=error
./build-ci/lorvane_tests --gtest_brief=1 --gtest_filter="-$long_waits"

# The README's first command on a machine that has nothing yet (as root).
bash testing/fresh_machine_test.sh

cmake --preset asan
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure --no-tests=error
LSAN_OPTIONS="suppressions=$PWD/testing/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./build-asan/lorvane_tests --gtest_brief=1 --gtest_filter="-$long_waits"

# The Windows program, cross-built, and its tests under Wine.
bash tools/windows.sh
bash testing/wine_test.sh
bash testing/wine_install_test.sh win64
bash testing/wine_install_test.sh win32
bash testing/wine_msi_test.sh win64
bash testing/wine_msi_test.sh win32
# Signing tried with a throwaway certificate, and the downloads' checksums.
bash testing/signing_test.sh

# The portable packages, each installed, started, printing and purged in a
# fresh Debian 11 root of its architecture (arm64 under qemu), the app-store
# package checked against the store's rules and tried the same way, and the
# suite built against that release run in a root of it.
bash tools/portable.sh --suite
for arch in amd64 arm64; do
  bash testing/portable_test.sh "$arch" build-portable/lorvane_*_"$arch".deb
  # The app-store package (named by its app id): its rules, then the same
  # install, click, print and purge, in a root without Tcl or Tk.
  store_deb=$(ls build-portable/*_"$arch".deb | grep -v '/lorvane_')
  bash testing/store_rules_test.sh "$store_deb"
  bash testing/portable_test.sh "$arch" "$store_deb"
  bash testing/portable_suite_test.sh "$arch"
done

cmake --preset fuzz
cmake --build build-fuzz -j"$jobs" --target print_fuzzer
corpus=build-fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
# Inputs as large as the files it is bound to take cheaply (100 KB), and
# limits that an input costing out of all proportion crosses: the whole path
# stays under 64 MB and 1 s uninstrumented; the sanitizers multiply both
# (with a small quarantine, some 170 MB in all). Fontconfig's own blocks,
# kept until exit, are not leaks of ours.
ASAN_OPTIONS=quarantine_size_mb=16 \
  LSAN_OPTIONS="suppressions=$PWD/testing/lsan.supp:print_suppressions=0" \
  ./build-fuzz/print_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" \
  -max_len=102400 -timeout=10 -rss_limit_mb=768 -malloc_limit_mb=128 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/ \
  "$corpus" output/spreadsheet/testdata/xlsx_corpus output/spreadsheet/testdata/hostile
echo "fuzzer: no crash, leak or timeout"
