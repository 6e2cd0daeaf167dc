#!/usr/bin/env bash
# The Windows program's tests under Wine, in a fresh prefix of their own
# (its HOME in it too) with an Xvfb display of their own; nothing of the
# machine's own Wine, display or home is touched. Needs tools/windows.sh
# to have built build-windows/ first.
#
# - the platform-neutral tests, cross-built, through ctest (Wine is the
#   toolchain's emulator), and the window made in-process: its widgets,
#   texts, options, places and Tab order as the table gives them;
# - the real window: its size, real clicks making files with Chinese names
#   in a folder mapped as drive D: (1 and 40 pages, read back by openpyxl),
#   a second run replacing the first, a missing D: (one failure line, the
#   next click works);
# - late binding against the tests' own stand-in for a spreadsheet
#   application, registered as an in-process server and as a local server:
#   the exact calls in order and every object let go of; PrintOut raising
#   (the application's message on the failure line, Close and Quit still
#   called); only "KET.Application" registered; nothing registered.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$PWD/build-windows/Lorvane/lorvane.exe
. testing/wine_common.sh
unset LORVANE_DOUBLE_LOG LORVANE_DOUBLE_FAIL

# 64-bit, a GUI program, needing no DLL that Windows does not ship.
file -b "$program" | grep -q '^PE32+ executable (GUI) x86-64' || fail "$(file -b "$program")"
system_dlls=" ADVAPI32 COMCTL32 comdlg32 GDI32 IMM32 KERNEL32 msvcrt NETAPI32 ole32 OLEAUT32 SHELL32 USER32 USERENV WS2_32 "
for dll in $(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: \(.*\)\.dll$/\1/Ip'); do
  [[ "$system_dlls" == *" $dll "* ]] || fail "lorvane.exe needs $dll.dll"
done
passed "lorvane.exe: 64-bit, GUI, only Windows' own DLLs"

# The platform-neutral tests and the window's own, in-process.
(cd "$build" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
passed "the platform-neutral tests under Wine"

add_file="$drive/10以内加法100题.xlsx"
sub_file="$drive/10以内减法100题.xlsx"

# The window as on Linux, and its runs with nothing registered to print.
open_program
size=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$size" = "500x345" ] || fail "the window is $size"
click 60 150  # 10以内-加法
within 20 test -f "$add_file" || fail "no file: $(cat "$err")"
[ "$(sheets_of "$add_file")" = "1 班级 得分" ] || fail "read back: $(sheets_of "$add_file")"
within 10 lines_of "$err" 1 || fail "no failure line"
grep -q '^lorvane: no spreadsheet application is registered (neither "Excel.Application" nor "KET.Application")' "$err" ||
  fail "failure line: $(cat "$err")"
passed "a click saves its file on drive D: and, with nothing registered, says so in one line"

click 445 60  # 40张
click 60 175  # 10以内-减法
within 30 test -f "$sub_file" || fail "no 40-page file"
[ "$(sheets_of "$sub_file")" = "40 班级 得分" ] || fail "40 pages: $(sheets_of "$sub_file")"
before=$(stat -c %Y.%s "$add_file")
sleep 1.2
click 60 150
within 30 sh -c '[ "$(stat -c %Y.%s "$1")" != "$2" ]' _ "$add_file" "$before" ||
  fail "the second run did not replace the file"
[ "$(sheets_of "$add_file")" = "40 班级 得分" ] || fail "replaced: $(sheets_of "$add_file")"
passed "40 pages, and a second run replacing the first"

# Drive D: gone: one failure line, the earlier files whole, the next click works.
ln -sfn "$scratch/no-such-folder" "$WINEPREFIX/dosdevices/d:"
: >"$err"
sleep 1.2
click 60 150
within 10 lines_of "$err" 1 || fail "no failure line for a missing D:"
grep -q '^lorvane: save workbook: d:/10以内加法100题.xlsx: ' "$err" ||
  fail "failure line: $(cat "$err")"
ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
[ "$(sheets_of "$add_file")" = "40 班级 得分" ] || fail "the earlier file changed"
sleep 1.2
click 60 150
within 20 lines_of "$err" 2 || fail "the next click did nothing: $(cat "$err")"
grep -q 'no spreadsheet application is registered' "$err" || fail "$(cat "$err")"
close_program
passed "a missing D: fails the save in one line and the next click works"

# The stand-in registered under a ProgID, in-process or as a local server;
# what it is asked, in $log.
log=$scratch/double.log
clsid='{6C0F9A3E-52B1-4B9E-9D2A-7A1C3E5F0B11}'
register() {
  local prog_id=$1 kind=$2
  wine reg delete 'HKLM\Software\Classes\Excel.Application' /f >/dev/null 2>&1 || true
  wine reg delete 'HKLM\Software\Classes\KET.Application' /f >/dev/null 2>&1 || true
  wine reg delete "HKLM\\Software\\Classes\\CLSID\\$clsid" /f >/dev/null 2>&1 || true
  wine reg add "HKLM\\Software\\Classes\\$prog_id\\CLSID" /ve /d "$clsid" /f >/dev/null 2>&1
  if [ "$kind" = inproc ]; then
    wine reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve \
      /d "$(winepath -w "$build/spreadsheet_double.dll")" /f >/dev/null 2>&1
    wine reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" \
      /v ThreadingModel /d Apartment /f >/dev/null 2>&1
  else
    wine reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\LocalServer32" /ve \
      /d "$(winepath -w "$build/spreadsheet_double_server.exe")" /f >/dev/null 2>&1
  fi
  wineserver -w
}
calls_through_printout='create Application
Application.Visible=0
Application.Workbooks
Workbooks.Open(d:/10以内加法100题.xlsx)
release Workbooks
Workbook.PrintOut with 0 arguments
Workbook.Close with 0 arguments'
expected_calls="$calls_through_printout
release Workbook
Application.Quit with 0 arguments
release Application"

for setup in "Excel.Application inproc" "Excel.Application local" "KET.Application inproc"; do
  set -- $setup
  register "$1" "$2"
  rm -f "$log"
  export LORVANE_DOUBLE_LOG=$(winepath -w "$log")
  open_program
  click 60 150
  within 30 lines_of "$log" 10 || fail "$setup: calls: $(cat "$log" 2>/dev/null) $(cat "$err")"
  [ "$(cat "$log")" = "$expected_calls" ] || fail "$setup: calls:
$(cat "$log")"
  [ ! -s "$err" ] || fail "$setup: stderr: $(cat "$err")"
  close_program
  passed "$setup: the exact calls in order, every object let go of"
done

# PrintOut raising: the application's message on the failure line, Close
# and Quit still called, the next click works.
register Excel.Application inproc
rm -f "$log"
export LORVANE_DOUBLE_FAIL=PrintOut
open_program
click 60 150
within 30 lines_of "$log" 10 || fail "PrintOut raising: $(cat "$log" 2>/dev/null)"
# Closed and quit on the way out of the failed step, then let go of.
expected_after_failure="$calls_through_printout
Application.Quit with 0 arguments
release Workbook
release Application"
[ "$(cat "$log")" = "$expected_after_failure" ] || fail "PrintOut raising: calls:
$(cat "$log")"
within 10 lines_of "$err" 1 || fail "no failure line"
grep -q '^lorvane: .*PrintOut: Microsoft Excel: 打印机没有响应。' "$err" ||
  fail "failure line: $(cat "$err")"
sleep 1.2
click 60 150
within 30 lines_of "$log" 20 || fail "the next click did not print again"
close_program
unset LORVANE_DOUBLE_FAIL
passed "PrintOut raising: its message in one line, Close and Quit called, the next click works"

echo "wine: all passed in $(( $(date +%s) - start )) s"
