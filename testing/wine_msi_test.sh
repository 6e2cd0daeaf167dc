#!/usr/bin/env bash
# The MSI under Wine's msiexec, in a fresh prefix of its own: a 64-bit
# Windows (win64, the default) or a 32-bit one (bash
# testing/wine_msi_test.sh win32), as a school's IT deploys it. Needs
# tools/windows.sh to have built it first.
#
# - an older build (the same files, version 0.9.0) installed silently, then
#   the current one over it: one entry in Programs and Features, of the
#   current version, and the zip's files exactly, in Program Files (x86)
#   on 64-bit Windows, Program Files on 32-bit; the Start-menu shortcut;
# - the installed program opens its window, a click makes its workbook on
#   D: and prints it into a print server of the test's own;
# - an older MSI refused over a newer one, nothing changed;
# - a silent uninstall leaves nothing of the program: no file, shortcut or
#   registry value, no process; the workbook on D: stays.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEARCH=${1:-win64}
case $WINEARCH in win32 | win64) ;; *) echo "usage: $0 [win32 | win64]" >&2; exit 2 ;; esac
version=$(sed -n 's/^!define LORVANE_VERSION "\(.*\)"$/\1/p' build-windows/build/windows/version.nsh)
msi=$PWD/build-windows/lorvane-$version.msi
[ -f "$msi" ] || { echo "FAIL: no $msi (bash tools/windows.sh)" >&2; exit 1; }
. testing/wine_common.sh

# The older build: the same files and UpgradeCode, an older version.
older=$scratch/lorvane-0.9.msi
wixl -a x86 -D Version=0.9.0 -D SourceDir=build-windows/Lorvane \
  -D Icon=build-windows/build/windows/lorvane.ico -o "$older" \
  packaging/windows/lorvane.wxs build-windows/build/windows/files.wxs ||
  fail "cannot build the older MSI"

if [ "$WINEARCH" = win64 ]; then program_files='Program Files (x86)'; else program_files='Program Files'; fi
installed=$WINEPREFIX/drive_c/$program_files/Lorvane
uninstall_keys='Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The shortcut, where Windows puts a per-machine one (all users' Start
# menu) or where Wine does (the installing user's).
shortcuts() {
  find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
    "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs*' -iname 'Lorvane*.lnk' \
    2>/dev/null | sort -u
}
# "DisplayName|DisplayVersion" of each Programs and Features entry named
# Lorvane, in the registry's 32-bit view.
entries() {
  wine reg query "HKLM\\$uninstall_keys" /s /reg:32 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ {name = ""; ver = ""} $1 == "DisplayName" {name = $3} $1 == "DisplayVersion" {ver = $3; if (name != "") print name "|" ver}' |
    grep '^Lorvane|' || true
}
msiexec() {
  local status=0
  wine msiexec "$@" || status=$?
  wineserver -w
  return $status
}

msiexec /i "$older" /qn || fail "the older MSI did not install ($?)"
[ "$(entries)" = "Lorvane|0.9.0" ] || fail "after the older install: $(entries)"
msiexec /i "$msi" /qn || fail "msiexec /i /qn exited with $?"
[ "$(entries)" = "Lorvane|$version.0" ] || fail "one entry of $version expected: $(entries)"
diff -r "$root/build-windows/Lorvane" "$installed" >/dev/null ||
  fail "the installed files are not the zip's: $(diff -rq "$root/build-windows/Lorvane" "$installed" | head -5)"
[ -n "$(shortcuts)" ] || fail "no Start-menu shortcut"
passed "$WINEARCH: silent install over an older build into $program_files: one entry, the zip's files, the shortcut"

msiexec /i "$older" /qn && fail "an older MSI installed over a newer one"
[ "$(entries)" = "Lorvane|$version.0" ] || fail "an older MSI changed the entries: $(entries)"
diff -r "$root/build-windows/Lorvane" "$installed" >/dev/null || fail "an older MSI changed the files"
passed "$WINEARCH: an older MSI refused over the newer, nothing changed"

start_print_server
add_queue a4 A4
lpadmin -d a4
program=$installed/lorvane.exe
make_a_workbook
within 60 test -s "$cups/out/a4.pdf" || fail "nothing printed: $(cat "$err")"
close_program
passed "$WINEARCH: the installed program opens its window, a click makes its workbook and prints it"

product=$(wine reg query "HKLM\\$uninstall_keys" /s /reg:32 2>/dev/null | tr -d '\r' |
  awk '/^HKEY/ {key = $0} $1 == "DisplayName" && $3 == "Lorvane" {print key}' |
  sed 's/.*\\//' | head -n1)
[ -n "$product" ] || fail "no product code in the entry"
msiexec /x "$product" /qn || fail "msiexec /x /qn exited with $?"
[ ! -e "$installed" ] || fail "left behind: $(find "$installed" | head -5)"
[ -z "$(shortcuts)" ] || fail "shortcut left: $(shortcuts)"
[ -z "$(entries)" ] || fail "entry left: $(entries)"
! wine reg query 'HKLM\Software\Lorvane' /reg:32 >/dev/null 2>&1 || fail "HKLM\\Software\\Lorvane left"
[ -z "$(own_processes 'lorvane.exe')" ] || fail "still running: $(own_processes 'lorvane.exe')"
[ -f "$workbook" ] || fail "the workbook on D: was removed"
passed "$WINEARCH: a silent uninstall leaves nothing of the program, the workbook on D: stays"
echo "msi: $WINEARCH passed in $(( $(date +%s) - start )) s"
