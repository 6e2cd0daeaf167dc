#!/usr/bin/env bash
# Signs the downloads with the publisher's certificate, where one is given:
#   bash tools/sign.sh authenticode FILE...   Windows programs and setups
#                                             (Authenticode, osslsigncode)
#   bash tools/sign.sh detached FILE...       anything else: FILE.p7s beside
#                                             it (CMS, DER, with the cert)
# The certificate and its key are a PKCS#12 file named by
# LORVANE_SIGN_PKCS12, its password in the file named by
# LORVANE_SIGN_PASSWORD_FILE: never on a command line, in the environment
# or in the log. LORVANE_SIGN_TIMESTAMP names an RFC 3161 time-stamp
# server to countersign with (Authenticode only); none, no timestamp.
# Without a certificate nothing is signed, and one line says so.
set -euo pipefail
how=${1:-}
shift || true
case $how in
  authenticode | detached) ;;
  *) echo "usage: bash tools/sign.sh authenticode|detached FILE..." >&2; exit 2 ;;
esac
[ $# -gt 0 ] || exit 0

pkcs12=${LORVANE_SIGN_PKCS12:-}
if [ -z "$pkcs12" ]; then
  echo "sign: unsigned: no certificate given (LORVANE_SIGN_PKCS12): $(printf '%s ' "${@##*/}")"
  exit 0
fi
password=${LORVANE_SIGN_PASSWORD_FILE:-}
[ -r "$pkcs12" ] || { echo "sign: cannot read the certificate $pkcs12" >&2; exit 1; }
[ -n "$password" ] && [ -r "$password" ] ||
  { echo "sign: LORVANE_SIGN_PASSWORD_FILE must name a readable file with the certificate's password" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for file in "$@"; do
  case $how in
    authenticode)
      timestamp=()
      [ -z "${LORVANE_SIGN_TIMESTAMP:-}" ] || timestamp=(-ts "$LORVANE_SIGN_TIMESTAMP")
      rm -f "$scratch/signed"
      osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password" -h sha256 \
        -n "Lorvane" "${timestamp[@]}" -in "$file" -out "$scratch/signed" >"$scratch/log" 2>&1 ||
        { echo "sign: cannot sign ${file##*/}: $(tail -n 3 "$scratch/log")" >&2; exit 1; }
      # Its own permissions kept.
      cat "$scratch/signed" >"$file"
      ;;
    detached)
      # The certificate (public) taken out of the container; the key is
      # read from it as it stands, with the password from its file.
      if [ ! -e "$scratch/cert.pem" ]; then
        openssl pkcs12 -in "$pkcs12" -passin "file:$password" -nokeys -clcerts \
          -out "$scratch/cert.pem" 2>"$scratch/log" ||
          { echo "sign: cannot open the certificate: $(tail -n 3 "$scratch/log")" >&2; exit 1; }
      fi
      openssl cms -sign -binary -md sha256 -in "$file" -signer "$scratch/cert.pem" \
        -inkey "$pkcs12" -passin "file:$password" -outform DER -out "$file.p7s" 2>"$scratch/log" ||
        { echo "sign: cannot sign ${file##*/}: $(tail -n 3 "$scratch/log")" >&2; exit 1; }
      ;;
  esac
  echo "sign: ${file##*/} signed ($how)"
done
