#!/usr/bin/env bash
# The UOS app-store package against every rule of the store's packaging
# that can be checked from the package itself: the app id
# (reverse-domain, lowercase) as the package's, the desktop file's and the
# program's name; every file under /opt/apps/<appid>/ (files/, entries/,
# info); the info file's fields, its version of four numbers, its
# architectures and permissions; the desktop file valid, its Exec into
# files/ and its icon in entries/; no maintainer scripts; and what it
# carries (Tcl and Tk, found through the program's RUNPATH) instead of
# depending on it. Usage: store_rules_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
fail() { echo "FAIL: $(basename "$deb"): $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

appid=$(dpkg-deb -f "$deb" Package)
arch=$(dpkg-deb -f "$deb" Architecture)
version=$(dpkg-deb -f "$deb" Version)
[[ $appid =~ ^[a-z][a-z0-9-]*(\.[a-z0-9][a-z0-9-]*){2,}$ ]] ||
  fail "package $appid is no lowercase reverse-domain app id"
top=opt/apps/$appid

# Every file, and every folder but the path to it, under /opt/apps/<appid>.
while read -r path; do
  path=${path#./}
  case $path in
    "" | opt/ | opt/apps/ | "$top/" | "$top"/*) ;;
    *) fail "$path lies outside /$top" ;;
  esac
done < <(dpkg-deb -c "$deb" | awk '{print $6}')
dpkg-deb -x "$deb" "$scratch/root"
prefix=$scratch/root/$top
for need in files entries info files/bin files/doc/copyright files/doc/changelog.gz \
  "entries/applications/$appid.desktop"; do
  [ -e "$prefix/$need" ] || fail "no $need"
done
[ -z "$(ls -A "$prefix" | grep -vxE 'files|entries|info')" ] || fail "more than files/, entries/ and info: $(ls "$prefix")"

# No maintainer scripts: the control archive holds control and md5sums.
members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$members" = "control md5sums " ] || fail "control archive: $members"

/usr/bin/python3 - "$prefix/info" "$appid" "$version" "$arch" <<'PY' || fail "info: see above"
import json, re, sys
path, appid, version, arch = sys.argv[1:]
info = json.load(open(path, encoding="utf-8"))
errors = []
if info.get("appid") != appid: errors.append(f"appid {info.get('appid')!r}")
if not isinstance(info.get("name"), str) or not info["name"]: errors.append("no name")
if not re.fullmatch(r"\d+\.\d+\.\d+\.\d+", str(info.get("version"))): errors.append(f"version {info.get('version')!r}")
elif info["version"] != version: errors.append(f"version {info['version']} is not the package's {version}")
archs = info.get("arch")
if not isinstance(archs, list) or arch not in archs or not set(archs) <= {"amd64", "arm64", "mips64el", "loongarch64", "sw_64"}:
    errors.append(f"arch {archs!r}")
known = {"autostart", "notification", "trayicon", "clipboard", "account", "bluetooth", "camera", "audio_record", "installed_apps"}
permissions = info.get("permissions")
if not isinstance(permissions, dict) or not set(permissions) <= known or not all(isinstance(v, bool) for v in permissions.values()):
    errors.append(f"permissions {permissions!r}")
elif not permissions.get("notification"): errors.append("it shows notifications: notification must be true")
for e in errors: print("info:", e, file=sys.stderr)
sys.exit(1 if errors else 0)
PY

desktop=$prefix/entries/applications/$appid.desktop
desktop-file-validate "$desktop" || fail "desktop file not valid"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
program=${exec_line%% *}
[ "$program" = "/$top/files/bin/$appid" ] || fail "Exec $exec_line does not run files/bin/$appid"
[ -x "$scratch/root$program" ] || fail "$program is not in the package or not executable"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = "$appid" ] || fail "Icon=$icon, not the app id"
ls "$prefix"/entries/icons/hicolor/*/apps/"$appid".png >/dev/null 2>&1 || fail "no icon in entries/icons"

# What it carries: Tcl and Tk and their script libraries, reached through
# the program's RUNPATH; nothing it carries is also a dependency.
runpath=$(objdump -p "$scratch/root$program" | awk '$1 == "RUNPATH" {print $2}')
[ "$runpath" = '$ORIGIN/../lib' ] || fail "RUNPATH $runpath"
for so in libtcl8.6.so libtk8.6.so; do
  objdump -p "$scratch/root$program" | grep -q "NEEDED *$so" || fail "the program needs no $so"
  [ -f "$prefix/files/lib/$so" ] || fail "no files/lib/$so"
done
[ -f "$prefix/files/lib/tcl8.6/init.tcl" ] && [ -f "$prefix/files/lib/tk8.6/tk.tcl" ] ||
  fail "no Tcl or Tk script library in files/lib"
depends=$(dpkg-deb -f "$deb" Depends)
! grep -qE '(^|, )(libtcl8\.6|libtk8\.6|tcl|tk)( |,|$)' <<<"$depends" || fail "depends on what it carries: $depends"
grep -q 'fonts-wqy-microhei | fonts-noto-cjk' <<<"$depends" || fail "no CJK font by alternatives: $depends"
echo "store rules: $(basename "$deb") keeps every rule that can be checked from it"
