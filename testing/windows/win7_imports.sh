#!/usr/bin/env bash
# Fails, naming them, where the 32-bit program given imports a function
# that Windows 7 SP1 lacks. The list checked against: the Windows 7 API as
# Debian's mingw-w64 headers declare it for Windows 7 (_WIN32_WINNT and
# WINVER 0x0601, NTDDI_VERSION NTDDI_WIN7: what came later is left out by
# their guards) and, for the C library, msvcrt.dll as Windows ships it
# (__MSVCRT_VERSION__ 0x0700); less the functions of Windows 8 and later
# that those headers declare without a guard (below, kept by hand); plus
# msvcrt.dll's own entries that no header declares by name (below).
set -euo pipefail
exe=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Windows 8 and later, declared by mingw-w64 10's headers whatever
# _WIN32_WINNT says.
later=" GetSystemTimePreciseAsFileTime GetCurrentThreadStackLimits
  GetOverlappedResultEx CreateFile2 CopyFile2 GetProcessInformation
  SetProcessInformation GetThreadInformation SetThreadInformation
  PrefetchVirtualMemory SetThreadDescription GetThreadDescription "
# msvcrt.dll's own since Windows XP that no header declares by that name:
# the C start-up's entries and data, and the old names the headers map onto
# others by macro (_stat onto _stat32, ...).
startup=" __getmainargs __wgetmainargs __initenv __winitenv __iob_func _iob
  __set_app_type __setusermatherr _acmdln _wcmdln _amsg_exit _commode _fmode
  __p__commode __p__fmode __mb_cur_max _initterm _lock _unlock _wenviron
  __p__environ __p__wenviron __dllonexit _onexit __lconv_init
  _stat _wstat _fstat _findfirst _findnext _wfindfirst _wfindnext "

# One line each, so that every name stands between blanks.
later=" $(echo $later) "
startup=" $(echo $startup) "

headers="winsock2.h ws2tcpip.h windows.h shlobj.h shellapi.h commctrl.h
  commdlg.h imm.h lm.h userenv.h winspool.h ole2.h oleauto.h aclapi.h
  tlhelp32.h
  wincrypt.h stdio.h stdlib.h string.h wchar.h time.h math.h io.h fcntl.h
  sys/stat.h sys/timeb.h sys/utime.h direct.h process.h locale.h signal.h
  setjmp.h ctype.h wctype.h float.h errno.h mbstring.h assert.h"
for h in $headers; do echo "#include <$h>"; done >"$scratch/win7.c"
i686-w64-mingw32-gcc -E -P -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 \
  -DNTDDI_VERSION=0x06010000 -D__MSVCRT_VERSION__=0x0700 "$scratch/win7.c" |
  tr -c 'A-Za-z0-9_\n' '\n' | sort -u >"$scratch/declared"

missing=()
count=0
while read -r dll name; do
  count=$((count + 1))
  if [[ "$later" == *" $name "* ]]; then
    missing+=("$dll!$name (Windows 8 or later)")
  elif [ "${dll,,}" = msvcrt.dll ] && [[ "$startup" == *" $name "* ]]; then
    continue
  elif ! grep -qx "$name" "$scratch/declared"; then
    missing+=("$dll!$name")
  fi
done < <(i686-w64-mingw32-objdump -p "$exe" |
  awk '/DLL Name:/ { dll = $3; next }
       /^\t[0-9a-f]+\t +[0-9]+  [A-Za-z_]/ { print dll, $3 }')
[ "$count" -gt 0 ] || { echo "win7_imports: no imports read from $exe" >&2; exit 1; }
if [ ${#missing[@]} -gt 0 ]; then
  printf 'not in Windows 7 SP1: %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "win7_imports: $count imported functions, all in Windows 7 SP1"
