#!/usr/bin/env bash
# The Windows program's tests under Wine, in a fresh prefix of their own
# (its HOME in it too) with an Xvfb display of their own; nothing of the
# machine's own Wine, display or home is touched. Needs tools/windows.sh
# to have built build-windows/ first, and the Linux test build build-ci/
# (its print_pdf draws what the Windows print is compared with).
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
#   called); only "KET.Application" or "ET.Application" registered, or
#   beside a stale "Excel.Application"; nothing registered; a program busy
#   for its first calls, one that crashes inside a call; and in process,
#   programs as users' PCs have them: the user's own serving the run (left
#   as it was) or stuck (let go of, never ended, handed back once it
#   answers), the run's own stuck (ended, the user's kept), a program busy
#   for ever passed over for the session (20 clicks, 20 jobs), both views
#   of the registry, a start that never finishes; a close during a slow
#   print (the print finished), and Windows ending the session (not
#   waited for).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$PWD/build-windows/Lorvane/lorvane.exe
. testing/wine_common.sh
unset LORVANE_DOUBLE_LOG LORVANE_DOUBLE_FAIL

# 32-bit, a GUI program, needing no DLL that Windows does not ship and no
# function that Windows 7 SP1 lacks.
file -b "$program" | grep -q '^PE32 executable (GUI) Intel 80386' || fail "$(file -b "$program")"
system_dlls=" ADVAPI32 COMCTL32 COMDLG32 GDI32 IMM32 KERNEL32 MSVCRT NETAPI32 OLE32 OLEAUT32 SHELL32 USER32 USERENV WINSPOOL WS2_32 "
for dll in $(i686-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: \(.*\)\.\(dll\|drv\)$/\1/Ip'); do
  [[ "$system_dlls" == *" ${dll^^} "* ]] || fail "lorvane.exe needs $dll.dll"
done
bash testing/windows/win7_imports.sh "$program" || fail "lorvane.exe calls what Windows 7 SP1 lacks"
passed "lorvane.exe: 32-bit, GUI, only Windows' own DLLs, only what Windows 7 SP1 has"

# The platform-neutral tests and the window's own, in-process.
(cd "$build" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
passed "the platform-neutral tests under Wine"

# Runs the tests of the Windows test program that $1 names, in process, in
# what this script has set up (its output in $scratch/in-process): true
# where they pass and "$2" of them ran, none skipped.
in_process() {
  TCL_LIBRARY="Z:$root/build-windows/deps/lib/tcl8.6" timeout 300 \
    wine "$build/lorvane_windows_tests.exe" --gtest_brief=1 \
    --gtest_filter="$1" >"$scratch/in-process" 2>&1 &&
    grep -q "$2" "$scratch/in-process" && ! grep -q SKIPPED "$scratch/in-process" &&
    ! grep -q 'PASSED  \] 0 tests' "$scratch/in-process"
}

add_file="$drive/10以内加法100题.xlsx"
sub_file="$drive/10以内减法100题.xlsx"

# The window as on Linux, and its runs with no printer at all (no print
# server to be reached).
open_program
size=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$size" = "500x345" ] || fail "the window is $size"
click 60 150  # 10以内-加法
within 20 test -f "$add_file" || fail "no file: $(cat "$err")"
[ "$(sheets_of "$add_file")" = "1 班级 得分" ] || fail "read back: $(sheets_of "$add_file")"
within 10 lines_of "$err" 1 || fail "no failure line"
[ "$(grep -c '' "$err")" = 1 ] && grep -q '^lorvane: print: no default printer: .' "$err" ||
  fail "failure line: $(cat "$err")"
passed "a click saves its file on drive D: and, with no printer, says so in one line"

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
mark_err
sleep 1.2
click 60 150
within 10 new_err_lines 1 || fail "no failure line for a missing D:"
new_err | grep -q '^lorvane: save workbook: d:/10以内加法100题.xlsx: ' ||
  fail "failure line: $(new_err)"
ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
[ "$(sheets_of "$add_file")" = "40 班级 得分" ] || fail "the earlier file changed"
sleep 1.2
click 60 150
within 20 new_err_lines 2 || fail "the next click did nothing: $(new_err)"
new_err | sed -n 2p | grep -q 'no default printer' || fail "$(new_err)"
close_program
passed "a missing D: fails the save in one line and the next click works"

# Failures told outside the window: each failed run's line in the log under
# %LOCALAPPDATA% with its date and time, and one balloon of the program's
# icon in the notification area, as Wine's shell32 asks the tests' stand-in
# for the tray; the icon taken away again when the program ends.
start_tray
ln -sfn "$scratch/no-such-folder" "$WINEPREFIX/dosdevices/d:"
open_program
click 60 150
within 10 lines_of "$err" 1 || fail "no failure line for a missing D:"
within 10 grep -q '^MODIFY' "$tray" || fail "no balloon: $(cat "$tray")"
ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
sleep 1.2
click 60 150
within 20 lines_of "$err" 2 || fail "no second failure line: $(cat "$err")"
within 10 sh -c '[ "$(grep -c ^MODIFY "$1")" -ge 2 ]' _ "$tray" ||
  fail "no second balloon: $(cat "$tray")"
wine "$build/tray_double.exe" close Lorvanev1.0 || fail "no window to close"
within 20 grep -q '^DELETE' "$tray" || fail "the icon is left: $(cat "$tray")"
# In the user's words: what became of the worksheet, why, what to try.
expected_tray="ADD 1
MODIFY 1 2	文件没有保存	找不到 D 盘，练习题没有保存，也没有打印。请确认 D 盘可以使用后，再点一次。
MODIFY 1 2	没有打印	练习题已保存（10以内加法100题.xlsx），但没有打印：这台电脑还没有设好默认打印机。请在系统设置里选好默认打印机后，再点一次。
DELETE 1"
[ "$(cat "$tray")" = "$expected_tray" ] || fail "the tray was asked:
$(cat "$tray")
not:
$expected_tray"
check_log 2
passed "each failed run: one balloon saying in the user's words what failed, why and what to try, its line in the log; no icon left"

# Sharp at every scale: the manifest declares the program aware of the
# system's dpi (else Windows 8.1 to 11 stretch its window as a bitmap,
# which Wine never does), and at the system's dpi the window is the design
# scaled as on Linux: its size, and in-process every widget in its place,
# nothing cut short or overlapping.
manifest=$(wrestool -x --raw --type=24 "$program" | tr -d '\r\n ')
[[ "$manifest" == *'<dpiAware'*'>true</dpiAware>'* ]] &&
  [[ "$manifest" == *'<dpiAwareness'*'>system</dpiAwareness>'* ]] ||
  fail "the manifest declares no dpi awareness: $manifest"
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  close_program  # a new Wine session reads it
}
for case in "120 1.25 625x431" "144 1.5 750x518" "192 2 1000x690"; do
  set -- $case
  set_dpi "$1"
  LORVANE_EXPECTED_SCALE=$2 in_process WindowOnWindowsAtScale.IsTheDesignScaled '1 test' ||
    fail "at $1 dpi: $(cat "$scratch/in-process")"
  open_program
  size=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$size" = "$3" ] || fail "at $1 dpi the window is $size, not $3"
  close_program
done
set_dpi 96
passed "the manifest declares system dpi awareness; at 120, 144 and 192 dpi the window is the design scaled"

# A file another program holds open, sharing nothing (a virus scanner, a
# backup): held for a moment (300 ms), the save waits for it; held for
# good, the save fails in one line with Windows' message after about a
# second, the earlier file whole, and once it is let go of the next click
# saves. (With no printer, a run that saved says so in its print line.)
hold() {
  rm -f "$add_file.held"
  wine "$build/hold_file.exe" "$(winepath -w "$add_file")" "$1" &
  holder=$!
  within 10 test -f "$add_file.held" || fail "hold_file did not start"
}
start_tray
open_program
hold 300
click 60 150
within 20 lines_of "$err" 1 || fail "no line: $(cat "$err")"
grep -q '^lorvane: print: no default printer' "$err" || fail "held for 300 ms: $(cat "$err")"
[ "$(sheets_of "$add_file")" = "1 班级 得分" ] || fail "held for 300 ms: $(sheets_of "$add_file")"
wait "$holder"
hold 0
sleep 1.2
click 60 150
within 20 lines_of "$err" 2 || fail "no line while held: $(cat "$err")"
sed -n 2p "$err" | grep -q '^lorvane: save workbook: d:/10以内加法100题.xlsx: cannot replace the file: .' ||
  fail "held for good: $(sed -n 2p "$err")"
within 10 grep -qx "MODIFY 1 2	文件没有保存	10以内加法100题.xlsx 正在别的程序里打开着，新的练习题没有保存，也没有打印。请先关闭 WPS 或 Excel 中打开的 10以内加法100题.xlsx，再点一次。" "$tray" ||
  fail "the balloon of a file held: $(cat "$tray")"
kill "$holder"
wait "$holder" 2>/dev/null || true
[ "$(sheets_of "$add_file")" = "1 班级 得分" ] || fail "the earlier file: $(sheets_of "$add_file")"
sleep 1.2
click 60 150
within 20 lines_of "$err" 3 || fail "the next click did nothing: $(cat "$err")"
sed -n 3p "$err" | grep -q '^lorvane: print: no default printer' || fail "after release: $(sed -n 3p "$err")"
[ -z "$(find "$drive" -name 'lorvane-save-*')" ] || fail "a temporary file is left: $(ls -a "$drive")"
rm -f "$add_file.held"
close_program
passed "a file held open: for a moment the save waits, for good it fails in one line and a balloon saying to close it in WPS or Excel, the earlier file whole"

# A user whose name the ANSI code page cannot write (Chinese, on a Windows
# of another language: here Wine's 1252), and the program started in a
# folder it cannot write in (as its shortcut starts it in its install
# folder): libxlsxwriter's scratch files, which it opens by narrow names,
# find a folder all the same, and the save succeeds.
temp_before=$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
mkdir -p "$WINEPREFIX/drive_c/users/Public/临时 文件"
for name in TEMP TMP; do
  wine reg add 'HKCU\Environment' /v "$name" /d 'C:\users\Public\临时 文件' /f >/dev/null 2>&1
done
close_program  # a new Wine session takes the environment
rm -f "$add_file"
program_cwd=/proc
open_program
click 60 150
within 20 lines_of "$err" 1 || fail "no line: $(cat "$err")"
grep -q '^lorvane: print: no default printer' "$err" || fail "the save: $(cat "$err")"
[ "$(sheets_of "$add_file")" = "1 班级 得分" ] || fail "the file: $(sheets_of "$add_file")"
unset program_cwd
for name in TEMP TMP; do
  wine reg add 'HKCU\Environment' /v "$name" /d "$temp_before" /f >/dev/null 2>&1
done
close_program
passed "TEMP outside the code page and an unwritable working folder: the save succeeds"

# A print server of the tests' own (wine_common.sh), with PPD queues with
# A4 and with Letter as their default paper.
start_print_server
add_queue a4 A4
add_queue letter Letter
# The default printer, for the next Wine session.
default_printer() {
  lpadmin -d "$1"
  close_program
}
jobs_done() { lpstat -W completed -o 2>/dev/null | grep -c . || true; }
# Waits for the n-th job to be printed, and for nothing left pending.
printed() {
  within 60 sh -c '[ "$(lpstat -W completed -o | grep -c .)" -ge "$1" ] && [ -z "$(lpstat -o)" ]' _ "$1"
}
# A print as the queue printed it: pages, paper, fonts, the texts of every
# sheet in order, each where the Linux drawing of the same file on the
# same paper puts it.
check_print() {
  local workbook=$1 queue=$2 pages=$3 paper=$4
  local pdf=$cups/out/$queue.pdf
  pdfinfo "$pdf" >"$scratch/info" || fail "no print in $pdf"
  grep -q "^Pages: *$pages\$" "$scratch/info" || fail "$queue: $(grep Pages "$scratch/info")"
  [ "$(grep -c "^Page *[0-9]* size: *$paper pts" <(pdfinfo -f 1 -l "$pages" "$pdf"))" = "$pages" ] ||
    fail "$queue: paper: $(pdfinfo -f 1 -l 2 "$pdf" | grep size)"
  pdffonts "$pdf" | tail -n +3 >"$scratch/fonts"
  [ -s "$scratch/fonts" ] && ! grep -qv ' yes \+yes ' "$scratch/fonts" ||
    fail "$queue: fonts not embedded: $(cat "$scratch/fonts")"
  "$python" testing/print_texts.py "$workbook" "$pdf" || fail "$queue: the texts"
  cp "$workbook" "$scratch/same.xlsx"
  "$root/build-ci/print_pdf" "$scratch/same.xlsx" "$scratch/linux.pdf" "$queue" ||
    fail "print_pdf"
  "$python" testing/print_places.py "$scratch/linux.pdf" "$pdf" 1.5 ||
    fail "$queue: the texts stand elsewhere than on Linux"
}

default_printer a4
start_tray
open_program
click 60 150
printed 1 || fail "no job: $(cat "$err")"
[ ! -s "$err" ] || fail "stderr: $(cat "$err")"
[ ! -s "$tray" ] || fail "a run that printed asked the tray: $(cat "$tray")"
[ "$(sheets_of "$add_file")" = "1 班级 得分" ] || fail "the file: $(sheets_of "$add_file")"
check_print "$add_file" a4 1 "595 x 842"
click 445 60  # 40张
click 60 175  # 10以内-减法
printed 2 || fail "no second job: $(cat "$err")"
check_print "$sub_file" a4 40 "595 x 842"
passed "with nothing registered, our print application prints each run as one job, a page a sheet, on A4"

default_printer letter
open_program
click 60 150
printed 3 || fail "no job on Letter: $(cat "$err")"
check_print "$add_file" letter 1 "612 x 792"
close_program
passed "on a printer whose paper is Letter, on Letter"

# Files that name their own paper or orientation, printed through our
# print application as a run prints them.
"$python" - "$scratch" <<'EOF'
import sys
import openpyxl
for name, setup in [("landscape", {"orientation": "landscape"}),
                    ("letter-paper", {"paperSize": 1})]:
    book = openpyxl.Workbook()
    sheet = book.active
    sheet["A1"], sheet["C3"] = "班级 " + name, "1 + 1 ="
    for key, value in setup.items():
        setattr(sheet.page_setup, key, value)
    book.save(f"{sys.argv[1]}/{name}.xlsx")
EOF
default_printer a4
wine "$build/print_file.exe" "$(winepath -w "$scratch/letter-paper.xlsx")" ||
  fail "print_file letter-paper.xlsx"
printed 4 || fail "no job for letter-paper.xlsx"
check_print "$scratch/letter-paper.xlsx" a4 1 "612 x 792"
wine "$build/print_file.exe" "$(winepath -w "$scratch/landscape.xlsx")" ||
  fail "print_file landscape.xlsx"
printed 5 || fail "no job for landscape.xlsx"
"$python" testing/print_texts.py "$scratch/landscape.xlsx" "$cups/out/a4.pdf" ||
  fail "landscape: the texts"
# Turned a quarter: the words of a line stand one above the other.
pdftotext -bbox "$cups/out/a4.pdf" - | "$python" -c '
import re, sys
boxes = re.findall(r"xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">landscape<", sys.stdin.read())
x0, y0, x1, y1 = map(float, boxes[0])
sys.exit(0 if y1 - y0 > 2 * (x1 - x0) else 1)' || fail "landscape.xlsx did not print landscape"
close_program
passed "a file's own paper and orientation are honoured"

# A queue that refuses jobs: one failure line with Windows' message, no
# job, the file intact, and once it takes jobs again the next click prints.
cupsreject a4
start_tray
open_program
click 60 150
within 30 lines_of "$err" 1 || fail "no failure line for a refusing queue"
[ "$(grep -c '' "$err")" = 1 ] && grep -q '^lorvane: print: EndDoc on "a4": .' "$err" ||
  fail "failure line: $(cat "$err")"
within 10 grep -qx "MODIFY 1 2	没有打印	练习题已保存（10以内加法100题.xlsx），但没有打印：打印机“a4”现在不接受打印。请在打印机设置里恢复这台打印机后，再点一次。" "$tray" ||
  fail "the balloon: $(cat "$tray")"
check_log 1
[ "$(jobs_done)" = 5 ] && [ -z "$(lpstat -o)" ] || fail "a job: $(lpstat -W all -o)"
[ "$(sheets_of "$add_file")" = "1 班级 得分" ] || fail "the file: $(sheets_of "$add_file")"
cupsaccept a4
sleep 1.2
click 60 150
printed 6 || fail "the next click did not print: $(cat "$err")"
close_program
passed "a queue that refuses: one failure line, no job, the file kept, the next click prints"

# The stand-in registered under ProgIDs, as spreadsheet applications of its
# kind register: in-process, a 32-bit DLL in the 32-bit view of the
# registry (a 32-bit program loads no other); as a local server, a 64-bit
# exe in the 64-bit view, as a 64-bit Excel or WPS; or stale, as an
# uninstalled Excel leaves its registration (ProgID and CLSID there, the
# server's file gone). What it is asked goes to $log.
log=$scratch/double.log
clsid='{6C0F9A3E-52B1-4B9E-9D2A-7A1C3E5F0B11}'
stale_clsid='{6C0F9A3E-52B1-4B9E-9D2A-7A1C3E5F0B12}'
# register [PROGID KIND]...: the tests' registrations cleared, then each
# ProgID registered as KIND (inproc, local or stale).
register() {
  local view key prog_id kind id
  for view in /reg:32 /reg:64; do
    for key in Excel.Application KET.Application ET.Application \
      "CLSID\\$clsid" "CLSID\\$stale_clsid"; do
      wine reg delete "HKLM\\Software\\Classes\\$key" /f "$view" >/dev/null 2>&1 || true
    done
  done
  while [ $# -gt 0 ]; do
    prog_id=$1 kind=$2 id=$clsid
    shift 2
    case $kind in
      inproc)
        view=/reg:32
        wine reg add "HKLM\\Software\\Classes\\CLSID\\$id\\InprocServer32" /ve \
          /d "$(winepath -w "$build/spreadsheet_double.dll")" /f $view >/dev/null 2>&1
        wine reg add "HKLM\\Software\\Classes\\CLSID\\$id\\InprocServer32" \
          /v ThreadingModel /d Apartment /f $view >/dev/null 2>&1 ;;
      local)
        view=/reg:64
        wine reg add "HKLM\\Software\\Classes\\CLSID\\$id\\LocalServer32" /ve \
          /d "$(winepath -w "$build/spreadsheet_double_server64.exe")" /f $view >/dev/null 2>&1 ;;
      stale)
        view=/reg:64 id=$stale_clsid
        wine reg add "HKLM\\Software\\Classes\\CLSID\\$id\\LocalServer32" /ve \
          /d 'C:\Program Files\Microsoft Office\root\Office16\EXCEL.EXE /automation' \
          /f $view >/dev/null 2>&1 ;;
    esac
    wine reg add "HKLM\\Software\\Classes\\$prog_id\\CLSID" /ve /d "$id" /f $view >/dev/null 2>&1
  done
  wineserver -w
}
# What a run asks of the instance it started, through PrintOut: whether
# it is its own (a local server's process by its window; then that it is
# hidden and holds no workbook), then the print's own calls. $1 is the
# server's kind, inproc or local.
calls_through_printout() {
  echo "create Application"
  [ "$1" = inproc ] || echo "Application.Hwnd"
  echo 'Application.Visible
Application.Workbooks
Workbooks.Count
release Workbooks
Application.Visible=0'
  # A local server the user can reach too: her alerts kept, and a look
  # again before each step that could touch her work.
  [ "$1" = inproc ] || echo "Application.DisplayAlerts"
  echo 'Application.DisplayAlerts=false
Application.Workbooks
Workbooks.Open(d:/10以内加法100题.xlsx)
release Workbooks
Workbook.PrintOut with 0 arguments'
  [ "$1" = inproc ] || looks_again
  echo 'Workbook.Close with 0 arguments'
}
looks_again() {
  echo 'Application.Visible
Application.UserControl
Application.Workbooks
Workbooks.Count
release Workbooks'
}
expected_calls() {
  calls_through_printout "$1"
  echo 'release Workbook'
  [ "$1" = inproc ] || looks_again
  echo 'Application.Quit with 0 arguments
release Application'
}
# No spreadsheet process of this test's prefix left running once the run
# has let go of it.
no_server_left() {
  # (The pattern does not match the command line of the shell that runs it.)
  within 10 no_own_server ||
    fail "$1: a spreadsheet process is left: $(own_processes '[s]preadsheet_double_server')"
}
no_own_server() { [ -z "$(own_processes '[s]preadsheet_double_server')" ]; }
# A spreadsheet process of another Wine prefix, as another run of these
# tests on the machine has: neither counted nor touched by this one.
WINEPREFIX=$scratch/another-prefix bash -c 'exec -a spreadsheet_double_server64.exe sleep 3600' &
others=$!
background+=($others)

# Each program tried in order, whatever state its registration is in:
# Excel, else WPS under "KET.Application", else the older WPS's
# "ET.Application"; a stale one is passed over. With DisplayAlerts off, a
# question the hidden instance would ask on Close is never asked; a program
# busy for its first calls (as Excel is while it starts) is waited for.
# Each row: its registrations, then how the stand-in is told to behave.
for setup in "Excel.Application inproc" "Excel.Application local" \
  "KET.Application inproc" "ET.Application inproc" \
  "Excel.Application stale KET.Application inproc" \
  "Excel.Application local LORVANE_DOUBLE_ASK=Close" \
  "Excel.Application local LORVANE_DOUBLE_BUSY=6" \
  "Excel.Application inproc LORVANE_DOUBLE_BUSY=5"; do
  registrations=${setup%% LORVANE_*}
  told=""
  [ "$registrations" = "$setup" ] || told=${setup#"$registrations "}
  register $registrations
  kind=inproc
  [[ " $registrations " != *" local "* ]] || kind=local
  expected=$(expected_calls $kind)
  rm -f "$log"
  export LORVANE_DOUBLE_LOG=$(winepath -w "$log")
  [ -z "$told" ] || export "$told"
  open_program
  click 60 150
  within 30 lines_of "$log" "$(grep -c '' <<<"$expected")" ||
    fail "$setup: calls: $(cat "$log" 2>/dev/null) $(cat "$err")"
  [ "$(cat "$log")" = "$expected" ] || fail "$setup: calls:
$(cat "$log")"
  [ ! -s "$err" ] || fail "$setup: stderr: $(cat "$err")"
  [ "$(jobs_done)" = 6 ] && [ -z "$(lpstat -o)" ] || fail "$setup: our print application printed too"
  no_server_left "$setup"
  close_program
  [ -z "$told" ] || unset "${told%%=*}"
  passed "$setup: the exact calls in order, every object let go of, no process left"
done

# A stale Excel and nothing else: our print application prints.
register Excel.Application stale
rm -f "$log"
open_program
click 60 150
printed 7 || fail "a stale Excel alone: no job: $(cat "$err")"
[ ! -s "$err" ] || fail "a stale Excel alone: stderr: $(cat "$err")"
[ ! -e "$log" ] || fail "a stale Excel alone: the stand-in was asked: $(cat "$log")"
close_program
passed "a stale Excel and nothing else: our print application prints"

# PrintOut raising: the application's message on the failure line, Close
# and Quit still called, the next click works.
register Excel.Application inproc
rm -f "$log"
export LORVANE_DOUBLE_FAIL=PrintOut
start_tray
open_program
click 60 150
expected_after_failure="$(expected_calls inproc)"
within 30 lines_of "$log" "$(grep -c '' <<<"$expected_after_failure")" ||
  fail "PrintOut raising: $(cat "$log" 2>/dev/null)"
# Closed and quit on the way out of the failed step, then let go of.
[ "$(cat "$log")" = "$expected_after_failure" ] || fail "PrintOut raising: calls:
$(cat "$log")"
within 10 lines_of "$err" 1 || fail "no failure line"
grep -qx 'lorvane: Excel.Application: Workbook.PrintOut: Microsoft Excel: 打印机没有响应。' <(tr -d '\r' <"$err") ||
  fail "failure line: $(cat "$err")"
within 10 grep -qx "MODIFY 1 2	没有打印	练习题已保存（10以内加法100题.xlsx），但没有打印：Excel 说打印机出了问题，没能打印。请检查打印机是否开机、连好线、有纸，再点一次。" "$tray" ||
  fail "PrintOut raising: the balloon: $(cat "$tray")"
sleep 1.2
click 60 150
within 30 lines_of "$log" "$(( 2 * $(grep -c '' <<<"$expected_after_failure") ))" ||
  fail "the next click did not print again"
close_program
unset LORVANE_DOUBLE_FAIL
passed "PrintOut raising: its message in one line, a balloon that the program says the printer failed, Close and Quit called, the next click works"

# A spreadsheet program whose process ends inside a call (a crash): the
# run fails in one line that says so, nothing is left running, and the next
# click prints.
register Excel.Application local
rm -f "$log" "$scratch/crashed"
export LORVANE_DOUBLE_EXIT=PrintOut LORVANE_DOUBLE_ONCE=$(winepath -w "$scratch/crashed")
start_tray
open_program
click 60 150
within 30 lines_of "$err" 1 || fail "a crash: no failure line: $(cat "$log" 2>/dev/null)"
grep -qx 'lorvane: Excel.Application: Workbook.PrintOut: the program ended during the call: .* (0x[0-9A-F]\{8\})' \
  <(tr -d '\r' <"$err") || fail "a crash: failure line: $(cat "$err")"
within 10 grep -qx "MODIFY 1 2	没有打印	练习题已保存（10以内加法100题.xlsx），但没有打印：Excel 在打印时意外退出了。请再点一次。" "$tray" ||
  fail "a crash: the balloon: $(cat "$tray")"
# Asked nothing after it (not Close, not Quit).
[ "$(cat "$log")" = "$(calls_through_printout local | sed '/^Workbook.PrintOut/q')
exits" ] || fail "a crash: calls: $(cat "$log")"
no_server_left "a crash"
rm -f "$log"
sleep 1.2
click 60 150
expected=$(expected_calls local)
within 30 lines_of "$log" "$(grep -c '' <<<"$expected")" ||
  fail "a crash: the next click did not print: $(cat "$err")"
[ "$(cat "$log")" = "$expected" ] || fail "a crash: the next click's calls: $(cat "$log")"
[ "$(grep -c '' "$err")" = 1 ] || fail "a crash: more failure lines: $(cat "$err")"
no_server_left "after a crash"
close_program
unset LORVANE_DOUBLE_EXIT LORVANE_DOUBLE_ONCE
passed "a program that crashes inside a call: one failure line, a balloon that it ended, nothing left, the next click prints"

# Closed during a slow print (6 s, inside the product's bound of two
# minutes), as a teacher closes it thinking the worksheet sent: the window
# goes at once, the print goes on to its end (every call as ever, the
# run's instance quit), then the program ends; nothing told.
register Excel.Application local
rm -f "$log"
export LORVANE_DOUBLE_LOG=$(winepath -w "$log") LORVANE_DOUBLE_SLOW=PrintOut:6000
no_own_program() { [ -z "$(own_processes '[l]orvane\.exe')" ]; }
no_window() { ! xdotool search --onlyvisible --name '^Lorvanev1\.0$' >/dev/null 2>&1; }
start_tray
open_program
click 60 150
within 30 grep -q '^Workbook.PrintOut' "$log" 2>/dev/null ||
  fail "closed while printing: no PrintOut: $(cat "$log" 2>/dev/null) $(cat "$err")"
wine "$build/tray_double.exe" close Lorvanev1.0 || fail "closed while printing: no window to close"
within 2 no_window || fail "closed while printing: the window stayed"
! no_own_program || fail "closed while printing: the program ended before its print"
within 30 no_own_program || fail "closed while printing: the program still runs"
expected=$(expected_calls local)
[ "$(cat "$log")" = "$expected" ] || fail "closed while printing: calls:
$(cat "$log")"
[ ! -s "$err" ] || fail "closed while printing: stderr: $(cat "$err")"
! grep -qs '^MODIFY' "$tray" || fail "closed while printing: a balloon: $(cat "$tray")"
no_server_left "closed while printing"
close_program
unset LORVANE_DOUBLE_SLOW
passed "closed during a slow print: the window gone at once, the print finished, then the program ended; nothing told"

# Windows ending the session while the print waits on a program stuck in
# PrintOut: it does not wait for the bound; the program ends within
# seconds, the run's own instance ended; one line, no balloon.
rm -f "$log"
export LORVANE_DOUBLE_HANG=PrintOut
start_tray
open_program
click 60 150
within 30 grep -q '^Workbook.PrintOut' "$log" 2>/dev/null ||
  fail "the session ends: no PrintOut: $(cat "$log" 2>/dev/null) $(cat "$err")"
sleep 1
ended=$(date +%s%N)
wine "$build/tray_double.exe" endsession Lorvanev1.0 || fail "the session ends: no window to tell"
within 20 no_own_program || fail "the session ends: the program still runs"
took=$(( ($(date +%s%N) - ended) / 1000000 ))
[ "$took" -lt 5000 ] || fail "the session ends: it took $took ms to end"
[ "$(tr -d '\r' <"$err")" = "lorvane: Excel.Application: Workbook.PrintOut: not waited for: Windows is ending the session; the instance this run started was ended" ] ||
  fail "the session ends: stderr: $(cat "$err")"
! grep -qs '^MODIFY' "$tray" || fail "the session ends: a balloon: $(cat "$tray")"
no_server_left "the session ends"
close_program
unset LORVANE_DOUBLE_HANG
passed "Windows ending the session while a program is stuck in PrintOut: the print not waited for ($took ms), the run's own instance ended, one line, no balloon"

# Spreadsheet programs as users' PCs have them, in process with the bound
# shortened to 2 s (output/automation/automation_win32_test.cpp; the tests
# register the stand-in themselves): the user's own program serving every
# client from its one process, left as it was, and let go of when it
# sticks; the run's own instance ended when it sticks, never the user's
# program of the same image opened meanwhile (a file it holds named when
# the next save fails); both views of the registry
# under two images; in process, stuck; calls past their bound; a start that
# never finishes, and one given up before the bound; servers started as
# Windows starts them, from its COM launch service (a stand-in of the
# tests'), not as the client's child; the window repainting, taking clicks
# while a program is stuck, going at once when closed, the print waited for
# to its bound, and not waiting when Windows ends the session. (A program
# killed stuck, or a start left behind, holds Wine's COM for the rest of its
# process, and rpcss for the rest of the Wine session: those run in
# processes and sessions of their own.)
register
unset LORVANE_DOUBLE_LOG
for tests in \
  'SpreadsheetPrograms.*:StuckPrograms/*:RunsOwnStuck/*-RunsOwnStuck/*/start:SpreadsheetPrograms.AStartGivenUp*:SpreadsheetPrograms.StartedAsWindows*' \
  'Stuck/TheUsersStuckProgram.*/ItsFileFree' 'Stuck/TheUsersStuckProgram.*/HoldingItsFile' \
  'RunsOwnStuck/*/start' 'SpreadsheetPrograms.AStartGivenUp*' \
  'SpreadsheetPrograms.StartedAsWindowsStartsThemABusy*' 'PassedOver.*' \
  'SpreadsheetPrograms.StartedAsWindowsStartsThemANeverReady*' 'Joined/*' \
  'Window/*/TheRunsOwnClosed' 'Window/*/TheUsersClosed' \
  'Window/*/TheRunsOwnSessionEnds' 'Window/*/TheUsersSessionEnds'; do
  jobs_before=$(jobs_done)
  LORVANE_OWN_PREFIX=1 in_process "$tests" 'PASSED' ||
    fail "spreadsheet programs ($tests): $(cat "$scratch/in-process")"
  close_program  # Wine's rpcss, too, keeps a killed server registered
  # Every click of a program passed over printed, each one job.
  if [ "$tests" = 'PassedOver.*' ]; then
    printed $((jobs_before + 21)) && [ "$(jobs_done)" = $((jobs_before + 21)) ] ||
      fail "a program passed over: $(($(jobs_done) - jobs_before)) jobs, not 21"
  fi
done
no_server_left "spreadsheet programs"
close_program
kill -0 "$others" 2>/dev/null || fail "another prefix's spreadsheet process was ended"
passed "the user's program left as it was and never ended; the run's own proven by its process, ended when stuck; a program that did not take the print passed over for the session, every click printed; handed back once a late call returns; both registry views; in process stuck; a start that never finishes, and one given up before the bound; the window a window while a program is waited for"

echo "wine: all passed in $(( $(date +%s) - start )) s"
