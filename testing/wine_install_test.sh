#!/usr/bin/env bash
# The setup program and the portable zip under Wine, in a fresh prefix of
# their own: a 64-bit Windows (win64, the default) or a 32-bit one
# (bash testing/wine_install_test.sh win32). Needs tools/windows.sh to have
# built them first.
#
# - the setup program and its uninstaller carry the icon and the version;
#   the folder they install carries Lorvane's licence and each library's,
#   with the version of the source package it was built from;
# - on 64-bit Windows, the 64-bit 1.0 installed first (its own setup
#   program, testing/windows/setup-1.0-x64.nsi) is replaced;
# - a silent install into Program Files (x86) on 64-bit Windows, Program
#   Files on 32-bit: the files, the shortcuts (to the installed program,
#   with its icon), the Add/Remove Programs entry with every value, in the
#   registry's 32-bit view; the installed program opens its window and a
#   click makes its workbook in D:;
# - on 64-bit Windows, installing again, in the same folder and in
#   another: one copy, one entry;
# - the uninstaller opened with Lorvane closed, Lorvane started before
#   "Uninstall" is pressed: said, nothing removed;
# - a silent uninstall: nothing of the program left (files, shortcuts,
#   registry), the workbook on D: still there;
# - on 64-bit Windows, the zip unpacked into a folder with a Chinese name
#   runs and makes its workbook.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEARCH=${1:-win64}
case $WINEARCH in win32 | win64) ;; *) echo "usage: $0 [win32 | win64]" >&2; exit 2 ;; esac
version=$(sed -n 's/^!define LORVANE_VERSION "\(.*\)"$/\1/p' build-windows/build/windows/version.nsh)
setup=$PWD/build-windows/lorvane-$version-setup.exe
zip=$PWD/build-windows/lorvane-$version-windows-x86.zip
[ -f "$setup" ] && [ -f "$zip" ] || { echo "FAIL: no $setup or $zip" >&2; exit 1; }

# The icon and the version resource, as a resource reader lists them.
check_resources() {
  local exe=$1
  wrestool -l "$exe" | grep -q -- '--type=14 ' || fail "$exe has no icon"
  wrestool -l "$exe" | grep -q -- '--type=16 ' || fail "$exe has no version"
  wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null |
    tr -d '\0' | grep -q "$version" || fail "$exe: version is not $version"
}
. testing/wine_common.sh
check_resources "$setup"

# What the download owes its libraries, in the folder that setup installs
# and the zip holds (both compared with it below): Lorvane's licence, and
# for each library built in, the version of the source package it was built
# from and that package's licence text, whole; as Notepad reads them (CRLF,
# UTF-8 with its mark).
check_licences() {
  "$python" - "$1" "$root/LICENSE" "$root/build-windows" <<'EOF' || fail "licences in $1"
import glob, os, sys
folder, licence, build = sys.argv[1:]
def text(name):
    data = open(os.path.join(folder, name), "rb").read()
    lines = data.split(b"\n")
    assert lines[-1] == b"" and all(l.endswith(b"\r") for l in lines[:-1]), name + ": not CRLF"
    return data.replace(b"\r\n", b"\n").decode("utf-8-sig")
assert text("LICENSE.txt") == open(licence, encoding="utf-8").read(), "LICENSE.txt"
assert open(os.path.join(folder, "THIRD-PARTY-LICENSES.txt"), "rb").read(3) == b"\xef\xbb\xbf"
listing = text("THIRD-PARTY-LICENSES.txt")
# Each library built from a source package: its name in the list, the
# package, its licence file there.
for library, name, package, licence in [
        ("tcl", "Tcl", "tcl8.6", "license.terms"),
        ("tk", "Tk", "tk8.6", "license.terms"),
        ("libxlsxwriter", "libxlsxwriter", "libxlsxwriter", "License.txt"),
        ("libzip", "libzip", "libzip", "LICENSE"),
        ("expat", "Expat", "expat", "expat/COPYING")]:
    version = open(f"{build}/deps/.built-{library}").read().strip()
    source = f"{build}/deps-src/{package}/{version}"
    dsc, = glob.glob(f"{source}/*.dsc")
    assert f"Version: {version}\n" in open(dsc).read(), dsc
    assert f"\n  {name}: {package} {version}\n" in listing, name + " not listed"
    assert f"\n{name}\nSource package: {package} {version} (Debian)\n" in listing, name
    tree, = glob.glob(f"{source}/*/{licence}")
    assert open(tree, encoding="utf-8").read() in listing, name + ": licence text"
# The rest: zlib (Tcl's copy), and the compiler's runtime parts linked in.
for name, words in [("zlib 1.2", "Jean-loup Gailly and Mark Adler"),
                    ("MinGW-w64 runtime", "winpthreads"),
                    ("GCC runtime libraries", "GCC RUNTIME LIBRARY EXCEPTION")]:
    assert f"\n  {name}" in listing and words in listing, name
EOF
}
check_licences "$root/build-windows/Lorvane"
passed "the download's licences: Lorvane's, and each library's with the version built"

# Where a 32-bit program goes.
if [ "$WINEARCH" = win64 ]; then
  program_files='Program Files (x86)'
else
  program_files='Program Files'
fi
installed=$WINEPREFIX/drive_c/$program_files/Lorvane
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
desktop=$WINEPREFIX/drive_c/users/Public/Desktop
uninstall_keys='Software\Microsoft\Windows\CurrentVersion\Uninstall'

# A Chinese Windows, for the setup program: its UI language follows
# LC_MESSAGES, for which the host needs the locale (built privately here).
mkdir -p "$scratch/locale"
localedef -i zh_CN -f UTF-8 "$scratch/locale/zh_CN.UTF-8" 2>/dev/null ||
  [ -d "$scratch/locale/zh_CN.UTF-8" ] || fail "localedef zh_CN.UTF-8"
chinese=(env LOCPATH="$scratch/locale" LC_MESSAGES=zh_CN.UTF-8)

# Runs the setup program silently (the command before it, if any, sets the
# language) and waits for it.
install() {
  "$@" wine "$setup" /S ${folder_option:+"$folder_option"} || fail "setup exited with $?"
  wineserver -w
}
# The Add/Remove Programs entries of the registry's view $1 (/reg:32, the
# default, or /reg:64) as reg exports them, one "key|name=value" line each
# (a DWORD in decimal).
export_entries() {
  rm -f "$scratch/entries.reg"
  wine reg export "HKLM\\$uninstall_keys" "$(winepath -w "$scratch/entries.reg")" \
    /y "${1:-/reg:32}" >/dev/null 2>&1 || fail "reg export"
  "$python" - "$scratch/entries.reg" >"$scratch/entries" <<'EOF'
import re, sys
key = ""
for line in open(sys.argv[1], encoding="utf-16").read().splitlines():
    if line.startswith("["):
        key = line.strip("[]").rsplit("\\", 1)[-1]
        continue
    m = re.match(r'"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))$', line)
    if m:
        value = m.group(2)
        value = (re.sub(r"\\(.)", r"\1", value) if value is not None
                 else int(m.group(3), 16))
        print(f"{key}|{m.group(1)}={value}")
EOF
}
# One value of the program's entry, from the last export.
entry() { sed -n "s/^Lorvane|$1=//p" "$scratch/entries"; }
# How many entries of the last export name the program.
entries() { grep -c '|DisplayName=Lorvane' "$scratch/entries" || true; }
# Every copy of the program anywhere in the prefix's drive C:.
copies() { find "$WINEPREFIX/drive_c" -iname lorvane.exe | sort; }

# A shortcut's target and icon, as liblnk reads it.
check_shortcut() {
  local lnk=$1 target=$2
  [ -f "$lnk" ] || fail "no shortcut $lnk: $(ls "$(dirname "$lnk")")"
  lnkinfo "$lnk" >"$scratch/lnk" || fail "lnkinfo $lnk"
  local path icon
  path=$(sed -n 's/^\s*Local path\s*: //p' "$scratch/lnk")
  icon=$(sed -n 's/^\s*Icon location\s*: //p' "$scratch/lnk")
  [ "$path" = "$target" ] || fail "$lnk points at $path"
  [ "$icon" = "$target" ] || fail "$lnk has the icon of $icon"
  grep -q '^\s*Icon index\s*: 0$' "$scratch/lnk" || fail "$lnk: not the first icon"
}

start=$(date +%s)
if [ "$WINEARCH" = win64 ]; then
  # The 64-bit 1.0, as its own setup program installed it.
  makensis -V2 -DFOLDER="$root/build-windows/Lorvane" \
    -DGENERATED="$root/build-windows/build/windows" -DLICENSE="$root/LICENSE" \
    -DOUTFILE="$scratch/setup-1.0-x64.exe" testing/windows/setup-1.0-x64.nsi
  wine "$scratch/setup-1.0-x64.exe" /S || fail "the 1.0 setup exited with $?"
  wineserver -w
  [ "$(copies)" = "$WINEPREFIX/drive_c/Program Files/Lorvane/lorvane.exe" ] ||
    fail "1.0 copies: $(copies)"
  export_entries /reg:64
  [ "$(entries)" = 1 ] || fail "1.0: $(entries) entries in the 64-bit view"
fi
# Older than Windows 7 SP1: a clear no, nothing installed (exit code 4).
wine winecfg -v vista >/dev/null 2>&1
wineserver -w
status=0
wine "$setup" /S || status=$?
wineserver -w
[ "$status" = 4 ] || fail "on Vista the setup program exited with $status"
[ ! -e "$installed" ] || fail "installed on Vista"
wine winecfg -v win7 >/dev/null 2>&1  # with its Service Pack 1, as Wine's is
wineserver -w
passed "$WINEARCH: on Vista the setup program refuses, with exit code 4"

install "${chinese[@]}"
diff -r -x uninstall.exe "$root/build-windows/Lorvane" "$installed" ||
  fail "the installed files differ from the ready-to-run folder"
[ "$(copies)" = "$installed/lorvane.exe" ] || fail "copies: $(copies)"
if [ "$WINEARCH" = win64 ]; then
  [ ! -e "$WINEPREFIX/drive_c/Program Files/Lorvane" ] ||
    fail "1.0's folder is left: $(ls -R "$WINEPREFIX/drive_c/Program Files/Lorvane")"
  export_entries /reg:64
  [ "$(entries)" = 0 ] || fail "1.0's entry is left in the 64-bit view"
  passed "the 64-bit 1.0 in Program Files replaced: its folder and its 64-bit entry gone"
fi
check_resources "$installed/uninstall.exe"
exe_path="C:\\$program_files\\Lorvane\\lorvane.exe"
check_shortcut "$menu/Lorvane 口算题卡.lnk" "$exe_path"
check_shortcut "$desktop/Lorvane 口算题卡.lnk" "$exe_path"
export_entries
uninstaller="\"C:\\$program_files\\Lorvane\\uninstall.exe\""
for expected in \
  "DisplayName=Lorvane 口算题卡" \
  "DisplayVersion=$version" \
  "Publisher=Lorvane developers" \
  "DisplayIcon=\"$exe_path\",0" \
  "UninstallString=$uninstaller" \
  "QuietUninstallString=$uninstaller /S _?=C:\\$program_files\\Lorvane" \
  "MadeParentFolder=0" \
  "NoModify=1" \
  "NoRepair=1"; do
  name=${expected%%=*}
  [ "$name=$(entry "$name")" = "$expected" ] || fail "entry $name: $(entry "$name")"
done
size_kb=$(entry EstimatedSize)
actual_kb=$(du -sk --apparent-size "$installed" | cut -f1)
[ "$size_kb" -ge $((actual_kb * 9 / 10)) ] && [ "$size_kb" -le $((actual_kb * 11 / 10)) ] ||
  fail "EstimatedSize $size_kb KB for $actual_kb KB"
passed "$WINEARCH: silent install into $program_files: files, shortcuts and the Add/Remove Programs entry in the 32-bit view ($(( $(date +%s) - start )) s)"

program=$installed/lorvane.exe
make_a_workbook
passed "$WINEARCH: the installed program opens its window and a click makes its workbook"
# The silent uninstall as Add/Remove Programs gives it (its
# QuietUninstallString, which docs/windows.md gives too), run as it stands
# (run_command_line.exe passes the command line as it is): its exit code.
quiet_uninstall() {
  export_entries
  local status=0
  wine "$root/build-windows/build/run_command_line.exe" "$(entry QuietUninstallString)" ||
    status=$?
  return $status
}
# While it runs, neither setup nor the uninstaller changes anything: exit
# code 3, every file where it was.
for step in setup uninstall; do
  status=0
  if [ $step = setup ]; then
    wine "$setup" /S || status=$?
  else
    quiet_uninstall || status=$?
  fi
  [ "$status" = 3 ] || fail "$step while the program runs exited with $status"
  diff -r -x uninstall.exe "$root/build-windows/Lorvane" "$installed" >/dev/null ||
    fail "$step changed the installed files while the program runs"
  [ -f "$installed/uninstall.exe" ] || fail "the uninstaller is gone"
done
close_program
passed "$WINEARCH: while the program runs, setup and uninstall refuse (exit code 3) and change nothing"

# The uninstaller opened while Lorvane was closed, Lorvane started before
# "Uninstall" is pressed: it is looked for again then, said (its message
# box), and nothing is removed.
wine "$installed/uninstall.exe" "_?=C:\\$program_files\\Lorvane" 2>/dev/null &
uninstaller=$!
wait_for_window '^Lorvane Uninstall' || fail "the uninstaller showed no window"
uninstaller_window=$window
open_program
xdotool key --window "$uninstaller_window" Return  # "Uninstall"
box=""
within 10 sh -c "xdotool search --onlyvisible --name '^Lorvane Uninstall\$' >/dev/null" ||
  fail "no message that Lorvane runs"
box=$(xdotool search --onlyvisible --name '^Lorvane Uninstall$' | head -n1)
xdotool key --window "$box" Return
within 20 sh -c "! kill -0 $uninstaller 2>/dev/null" || fail "the uninstaller did not end"
wait "$uninstaller" 2>/dev/null || true
diff -r -x uninstall.exe "$root/build-windows/Lorvane" "$installed" >/dev/null ||
  fail "the uninstaller removed files while the program ran"
[ -f "$installed/uninstall.exe" ] || fail "the uninstaller is gone"
close_program
passed "$WINEARCH: Lorvane started after the uninstaller opened: looked for again at \"Uninstall\", said, nothing removed"

if [ "$WINEARCH" = win64 ]; then
  # Again in the same folder, in English now; then in another folder.
  install
  [ "$(copies)" = "$installed/lorvane.exe" ] || fail "copies: $(copies)"
  export_entries
  [ "$(entries)" = 1 ] || fail "$(entries) entries"
  [ "$(entry DisplayName)" = Lorvane ] || fail "DisplayName: $(entry DisplayName)"
  check_shortcut "$menu/Lorvane.lnk" "$exe_path"
  [ "$(find "$menu" "$desktop" -name 'Lorvane*')" = "$menu/Lorvane.lnk
$desktop/Lorvane.lnk" ] || fail "shortcuts: $(find "$menu" "$desktop" -name 'Lorvane*')"
  folder_option='/D=C:\Apps\Lorvane' install
  [ "$(copies)" = "$WINEPREFIX/drive_c/Apps/Lorvane/lorvane.exe" ] || fail "copies: $(copies)"
  [ ! -e "$installed" ] || fail "the first copy's folder is left: $(ls -R "$installed")"
  export_entries
  [ "$(entries)" = 1 ] || fail "$(entries) entries"
  [ "$(entry UninstallString)" = '"C:\Apps\Lorvane\uninstall.exe"' ] ||
    fail "UninstallString: $(entry UninstallString)"
  check_shortcut "$desktop/Lorvane.lnk" 'C:\Apps\Lorvane\lorvane.exe'
  passed "installing again, in the same folder and in another: one copy, one entry"
  installed_at='C:\Apps\Lorvane'
else
  installed_at="C:\\$program_files\\Lorvane"
fi

quiet_uninstall || fail "the silent uninstall exited with $?"
wineserver -w
[ ! -e "$(winepath -u "$installed_at")" ] || fail "left: $(ls -R "$(winepath -u "$installed_at")")"
[ "$WINEARCH" = win32 ] || [ ! -e "$WINEPREFIX/drive_c/Apps" ] ||
  fail "the folder made for C:\Apps\Lorvane is left"
# Of the program, nothing; the user's own log of its failures stays, as
# the workbooks do.
left=$(find "$WINEPREFIX/drive_c" -ipath '*lorvane*' \
  -not -path '*/AppData/Local/Lorvane' -not -path '*/AppData/Local/Lorvane/lorvane.log*')
[ -z "$left" ] || fail "left: $left"
export_entries
[ "$(entries)" = 0 ] && [ -z "$(entry UninstallString)" ] || fail "the Add/Remove Programs entry is left"
[ "$(sheets_of "$workbook")" = "1 班级 得分" ] || fail "the workbook on D: went"
passed "$WINEARCH: the silent uninstall Add/Remove Programs gives: exit code 0, nothing of the program left, the workbook on D: kept"

# A folder of the user's own chosen to hold Lorvane's: empty again after
# the uninstall, and kept.
mkdir -p "$WINEPREFIX/drive_c/Mine"
folder_option='/D=C:\Mine\Lorvane' install
[ -f "$WINEPREFIX/drive_c/Mine/Lorvane/lorvane.exe" ] || fail "not installed in C:\Mine\Lorvane"
quiet_uninstall || fail "the silent uninstall exited with $?"
wineserver -w
[ ! -e "$WINEPREFIX/drive_c/Mine/Lorvane" ] || fail "left: $(ls -R "$WINEPREFIX/drive_c/Mine")"
[ -d "$WINEPREFIX/drive_c/Mine" ] || fail "the user's own folder C:\Mine was removed"
rmdir "$WINEPREFIX/drive_c/Mine"
passed "$WINEARCH: a folder of the user's own that held the install folder is kept"

if [ "$WINEARCH" = win32 ]; then
  echo "wine: installer ($WINEARCH) passed in $(( $(date +%s) - start )) s"
  exit 0
fi

# The setup as a user runs it, by clicks on its pages (Next, I Agree,
# Install, then Finish with "Run Lorvane" ticked): the program starts, and
# not as setup's own child (setup runs elevated on Windows; the program is
# started through the desktop's shell, explorer.exe). Whether it then runs
# unelevated only Windows can show.
processes() {
  wine wmic process get name,parentprocessid,processid 2>/dev/null |
    iconv -f UTF-16 -t UTF-8 | tr -d '\r' | awk 'NF == 3 { print $1, $2, $3 }'
}
wine "$setup" &
wait_for_window '^Lorvane' || fail "no setup window"
sleep 1
for page in welcome licence folder; do
  click 361 338  # Next, I Agree, Install
  sleep 1.5
done
within 60 test -f "$installed/uninstall.exe" || fail "the setup's clicks installed nothing"
sleep 2
setup_id=$(processes | awk '$1 == "lorvane-'"$version"'-setup.exe" { print $3 }')
[ -n "$setup_id" ] || fail "setup is not running: $(processes)"
click 361 338  # Finish
wait_for_window '^Lorvanev1\.0$' || fail "the finish page did not start the program"
parent=$(processes | awk '$1 == "lorvane.exe" { print $2 }')
[ -n "$parent" ] && [ "$parent" != "$setup_id" ] ||
  fail "the program was started by setup itself ($parent): $(processes)"
close_program
quiet_uninstall || fail "the silent uninstall exited with $?"
wineserver -w
passed "setup by clicks: its finish page starts the program through the desktop's shell, not as setup's child"

rm -f "$workbook"
unpacked="$scratch/口算 题卡"
"$python" -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$zip" "$unpacked"
diff -r "$root/build-windows/Lorvane" "$unpacked/Lorvane" || fail "the zip differs from the folder"
program=$unpacked/Lorvane/lorvane.exe
open_program
click 60 150
within 20 test -f "$workbook" || fail "no workbook from the unpacked zip: $(cat "$err")"
close_program
passed "the zip unpacked into a folder with a Chinese name runs and makes its workbook"

echo "wine: installer and zip passed in $(( $(date +%s) - start )) s"
