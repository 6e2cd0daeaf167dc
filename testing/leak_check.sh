#!/usr/bin/env bash
# Shows that the sanitizer build's leak suppressions hide only what the
# system's libraries keep for good: leak_probe frees everything and passes,
# and a cairo surface or an ipp_t that it drops on purpose is reported.
set -uo pipefail
probe=$1
export LSAN_OPTIONS="suppressions=$2:print_suppressions=0"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$probe" none 2>&1) || fail "a probe that frees everything was reported: $out"
out=$("$probe" surface 2>&1) && fail "a leaked cairo surface passed"
grep -q 'libcairo' <<<"$out" || fail "the surface's leak was not named: $out"
out=$("$probe" ipp 2>&1) && fail "a leaked ipp_t passed"
grep -q 'libcups' <<<"$out" || fail "the ipp_t's leak was not named: $out"
echo "planted leaks are caught"
