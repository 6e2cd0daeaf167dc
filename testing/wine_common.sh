# What the tests under Wine share, sourced from the project's root by each
# of them: a scratch folder removed at exit; a fresh Wine prefix in it (its
# HOME too), a 64-bit Windows unless WINEARCH=win32 asks for a 32-bit one,
# with the crash debugger off and the program's faces mapped; an
# Xvfb display of their own; a folder mapped as drive D:; and the helpers
# that start the program ($program), click it and wait for what it makes.
# Nothing of the machine's own Wine, display or home is touched.
root=$PWD
build=$root/build-windows/build
python=/usr/bin/python3

scratch=$(mktemp -d)
background=()  # the servers a test starts, stopped at exit
cleanup() {
  WINEPREFIX=$scratch/prefix wineserver -k 2>/dev/null || true
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
passed() { echo "ok: $*"; }

export WINEARCH=${WINEARCH:-win64}
export HOME=$scratch/home WINEPREFIX=$scratch/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d" LANG=C.UTF-8
# No print server, unless a test starts its own: never the machine's.
export CUPS_SERVER=$scratch/no-print-server
unset DISPLAY XAUTHORITY
mkdir -p "$HOME"

start=$(date +%s)
wineboot -i >/dev/null 2>&1
# Without it, out-of-process COM activation spins for ever in a new prefix.
wineserver -w
# A 32-bit Windows has no 64-bit system folder (nor Program Files (x86)).
if [ "$WINEARCH" = win32 ]; then
  [ ! -e "$WINEPREFIX/drive_c/windows/syswow64" ] || fail "not a 32-bit prefix"
else
  [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || fail "not a 64-bit prefix"
fi
# Once wine32 is installed, "wine reg" is the 32-bit reg.exe, which sees the
# 32-bit view of HKLM\Software: every key of the tests names its view. The
# crash debugger goes for programs of both bitnesses.
views=(/reg:32)
[ "$WINEARCH" = win32 ] || views+=(/reg:64)
for view in "${views[@]}"; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d "" /f "$view" >/dev/null 2>&1
done
# The faces the program asks for drawn in $1: a missing face silently
# loses every CJK glyph.
map_faces() {
  for face in "Microsoft YaHei" "SimSun"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" \
      /t REG_SZ /d "$1" /f >/dev/null 2>&1
  done
}
map_faces "WenQuanYi Micro Hei"
echo "wine: fresh prefix in $(( $(date +%s) - start )) s"

# A display of our own.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
  3>"$scratch/display" >/dev/null 2>&1 &
background+=($!)
read -r -t 20 number <"$scratch/display" || fail "Xvfb did not start"
export DISPLAY=:$number

drive=$scratch/drive-d
mkdir -p "$drive"
ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"

err=$scratch/stderr
window=""

# Starts $program (its stderr kept in $err) in the folder $program_cwd (the
# current one when unset) and waits for its window.
# Waits up to 20 s for a visible window whose name matches $1, and keeps it
# in $window (which click uses).
wait_for_window() {
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$window" ] && return 0
    sleep 0.2
  done
  return 1
}
open_program() {
  : >"$err"
  (cd "${program_cwd:-.}" && exec wine "$program") 2>"$err" &
  wait_for_window '^Lorvanev1\.0$' || fail "no window: $(cat "$err")"
  sleep 1  # its event loop running
}
close_program() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# Opens $program, clicks "10以内-加法" and waits for its one-page workbook
# on D: ($workbook), read back.
make_a_workbook() {
  open_program
  click 60 150  # 10以内-加法
  workbook="$drive/10以内加法100题.xlsx"
  within 20 test -f "$workbook" || fail "no workbook: $(cat "$err")"
  [ "$(sheets_of "$workbook")" = "1 班级 得分" ] || fail "read back: $(sheets_of "$workbook")"
}
# The processes of this test's own Wine prefix whose command line matches
# the pattern $1 (as pgrep -f takes it), one "pid command line" each. Every
# process Wine starts carries its prefix in its environment; a process of
# another prefix on the machine (another run of these tests, the user's
# own Wine) is not this test's to count or end.
own_processes() {
  local pid
  for pid in $(pgrep -f "$1"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
      grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
  return 0
}
# Waits up to $1 s for the command after it to succeed.
within() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}
lines_of() { [ -f "$1" ] && [ "$(grep -c '' "$1")" -ge "$2" ]; }
# The lines the running program writes to $err from mark_err on ($err is
# never cut short under it: it writes on at its own offset).
mark_err() { err_mark=$(grep -c '' "$err" || true); }
new_err() { tail -n +"$((err_mark + 1))" "$err"; }
new_err_lines() { [ "$(new_err | grep -c '')" -ge "$1" ]; }
# "<sheets> <A1> <G1>" of a workbook, as openpyxl reads it.
sheets_of() {
  "$python" -c 'import openpyxl, sys
wb = openpyxl.load_workbook(sys.argv[1])
print(len(wb.sheetnames), wb.worksheets[0]["A1"].value, wb.worksheets[0]["G1"].value)' "$1"
}

# A print server of the tests' own, in $cups, for CUPS_SERVER. Wine sees its
# queues as the Windows printers, the server's default as the default
# printer, and reads them again in each new Wine session.
cups=$scratch/cups
start_print_server() {
  mkdir -p "$cups"/{spool/tmp,cache,state,logs,out}
  chmod 755 "$scratch" "$cups"
  chmod 777 "$cups/out"  # the filters write as the lp user
  printf '%s\n' "LogLevel warn" "WebInterface No" "Browsing No" \
    "Listen $cups/cups.sock" "DefaultAuthType None" "MaxJobTime 120" \
    "<Location />" "  Order allow,deny" "  Allow all" "</Location>" \
    "<Policy default>" "  <Limit All>" "    Order deny,allow" "  </Limit>" \
    "</Policy>" >"$cups/cupsd.conf"
  printf '%s\n' "FileDevice Yes" "ServerRoot $cups" \
    "RequestRoot $cups/spool" "TempDir $cups/spool/tmp" \
    "CacheDir $cups/cache" "StateDir $cups/state" \
    "ErrorLog $cups/logs/error_log" "AccessLog $cups/logs/access_log" \
    "PageLog $cups/logs/page_log" >"$cups/cups-files.conf"
  cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" &
  background+=($!)
  export CUPS_SERVER=$cups/cups.sock
  within 20 sh -c '[ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ]' ||
    fail "cupsd did not start: $(cat "$cups/logs/error_log" 2>/dev/null)"
}
# A PPD queue of a PDF printer (cups-filters) whose default paper is $2,
# printing into $cups/out/$1.pdf, as users' queues are set up.
add_queue() {
  sed -e "s/^\*\(DefaultPageSize\|DefaultPageRegion\|DefaultImageableArea\|DefaultPaperDimension\): .*/*\1: $2/" \
    /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd >"$cups/$1.ppd"
  lpadmin -p "$1" -E -v "file://$cups/out/$1.pdf" -P "$cups/$1.ppd" 2>/dev/null ||
    fail "lpadmin $1"
}

# The tests' stand-in for the notification area (tray_double.exe), recording
# what the program asks of it in $tray; ended with the Wine session.
tray=$scratch/tray.log
start_tray() {
  rm -f "$tray" "$tray.ready"
  wine "$build/tray_double.exe" record "$(winepath -w "$tray")" 2>/dev/null &
  background+=($!)
  within 20 test -f "$tray.ready" || fail "the tray stand-in did not start"
}
# The program's log in the prefix's %LOCALAPPDATA%: its last $1 entries are
# the last $1 lines of $err, each with its date and time; then it is
# emptied for the next check.
check_log() {
  local folder
  folder=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
  local log=$folder/Lorvane/lorvane.log
  [ -f "$log" ] || fail "no log at $log"
  diff <(tail -n "$1" "$log" | tr -d '\r' | sed 's/^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [-+][0-9]\{4\} //') \
    <(tr -d '\r' <"$err" | tail -n "$1") >&2 || fail "the log: $(cat "$log")"
  rm -f "$log"
}
