#!/usr/bin/env bash
# The Windows program measured under Wine, in a fresh prefix of its own:
# - the program probe (bench/program_probe.cpp): how soon the window is
#   shown, and real clicks of 1, 10 and 40 pages timed until both status
#   lines are written, printing through Wine's spooler into the probe's own
#   print server included;
# - bench/gdi_bench.cpp: the GDI drawing of 1 and 40 pages onto a metafile
#   and through Wine's spooler into a print server of the script's own.
# The program's face is WenQuanYi Micro Hei, as in the tests, or the one
# LORVANE_PROBE_FACE names. Needs tools/windows.sh and the Linux build
# build-ci/.
set -euo pipefail
cd "$(dirname "$0")/.."
. testing/wine_common.sh
map_faces "${LORVANE_PROBE_FACE:-WenQuanYi Micro Hei}"
# Each measure in a new Wine session, which reads its print server's queues.
wineserver -k 2>/dev/null || true
wineserver -w
"$root/build-ci/program_probe" wine "$root/build-windows/Lorvane/lorvane.exe"

start_print_server
add_queue a4 A4
lpadmin -d a4
wineserver -k 2>/dev/null || true
wineserver -w
wine "$build/gdi_bench.exe"
