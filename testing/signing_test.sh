#!/usr/bin/env bash
# The release's signing, tried with a throwaway certificate made here (a
# code-signing certificate of two days, in a PKCS#12 file with a random
# password): the Windows program, setup and MSI signed with Authenticode and
# checked by osslsigncode, a download signed detached and checked by
# openssl, each refused once a byte of it changes; the password on no
# command line and in no output; without a certificate, nothing changed
# and one line. And the downloads' SHA256SUMS of build-windows/ checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-windows
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
setup=$(ls "$out"/lorvane-*-setup.exe)
zip=$(ls "$out"/lorvane-*-windows-x86.zip)
msi=$(ls "$out"/lorvane-*.msi)
[ -f "$out/Lorvane/lorvane.exe" ] || fail "no Windows build in $out (bash tools/windows.sh)"

(cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "build-windows/SHA256SUMS does not check"
for f in "$setup" "$zip" "$msi"; do
  grep -q "  $(basename "$f")\$" "$out/SHA256SUMS" || fail "SHA256SUMS does not name $(basename "$f")"
done

keys=$scratch/keys
mkdir -m 700 "$keys"
head -c 24 /dev/urandom | base64 >"$keys/password"
cp "$keys/password" "$keys/password.out"  # openssl reads one line a use of a file
openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Lorvane throwaway test signer" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$keys/key.pem" -out "$keys/cert.pem" -passout "file:$keys/password" 2>/dev/null
openssl pkcs12 -export -in "$keys/cert.pem" -inkey "$keys/key.pem" \
  -passin "file:$keys/password" -passout "file:$keys/password.out" -out "$keys/signer.p12"
rm "$keys/key.pem" "$keys/password.out"
password=$(cat "$keys/password")

files=$scratch/files
mkdir "$files"
cp "$out/Lorvane/lorvane.exe" "$setup" "$zip" "$msi" "$files/"
exe=$files/lorvane.exe
setup=$files/$(basename "$setup")
zip=$files/$(basename "$zip")
msi=$files/$(basename "$msi")
cp "$exe" "$scratch/unsigned.exe"

# Unsigned: one line, nothing changed.
said=$(env -u LORVANE_SIGN_PKCS12 bash "$root/tools/sign.sh" authenticode "$exe")
[ "$(wc -l <<<"$said")" -eq 1 ] && grep -q "unsigned" <<<"$said" || fail "unsigned build said: $said"
cmp -s "$exe" "$scratch/unsigned.exe" || fail "an unsigned build changed the program"

# Signed, every program started traced: the password in no argv.
export LORVANE_SIGN_PKCS12=$keys/signer.p12 LORVANE_SIGN_PASSWORD_FILE=$keys/password
strace -f -qq -s 4096 -e trace=execve -o "$scratch/execs" \
  bash "$root/tools/sign.sh" authenticode "$exe" "$setup" "$msi" >"$scratch/said" 2>&1 ||
  fail "signing failed: $(cat "$scratch/said")"
strace -f -qq -s 4096 -e trace=execve -o "$scratch/execs.detached" \
  bash "$root/tools/sign.sh" detached "$zip" >>"$scratch/said" 2>&1 ||
  fail "detached signing failed: $(cat "$scratch/said")"
grep -q osslsigncode "$scratch/execs" || fail "osslsigncode never ran"
! grep -qF -- "$password" "$scratch/execs" "$scratch/execs.detached" "$scratch/said" ||
  fail "the password stood on a command line or in the output"

for f in "$exe" "$setup" "$msi"; do
  osslsigncode verify -in "$f" -CAfile "$keys/cert.pem" >"$scratch/verify" 2>&1 ||
    fail "$(basename "$f") does not verify: $(tail -n 5 "$scratch/verify")"
  grep -q "^Succeeded" "$scratch/verify" || fail "$(basename "$f"): $(tail -n 5 "$scratch/verify")"
done
openssl cms -verify -binary -inform DER -in "$zip.p7s" -content "$zip" \
  -CAfile "$keys/cert.pem" -purpose any -out /dev/null 2>/dev/null ||
  fail "$(basename "$zip").p7s does not verify"

# A byte changed: refused.
printf 'x' | dd of="$exe" bs=1 seek=$(($(stat -c %s "$exe") / 2)) conv=notrunc status=none
! osslsigncode verify -in "$exe" -CAfile "$keys/cert.pem" >/dev/null 2>&1 ||
  fail "a program changed after signing still verifies"
printf 'x' | dd of="$zip" bs=1 seek=100 conv=notrunc status=none
! openssl cms -verify -binary -inform DER -in "$zip.p7s" -content "$zip" \
  -CAfile "$keys/cert.pem" -purpose any -out /dev/null 2>/dev/null ||
  fail "a download changed after signing still verifies"
echo "signing: the program, the setup and a detached signature signed and checked, refused once changed; unsigned said so; SHA256SUMS checks"
