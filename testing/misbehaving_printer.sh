#!/bin/sh
# A CUPS backend for the tests' print server: a printer that misbehaves as
# real ones do until the test mends it (a file of the queue's name in the
# server's folder "mended"). Its device URI is misbehave:/HOW/QUEUE:
#   off    cannot connect; says so and gives the job back to be tried later
#   fails  the same, but fails the job, which stops a stop-printer queue
#   tray   reports an empty tray and waits with the job
#   jam    reports a paper jam and waits with the job
# Once mended it prints (to nowhere) and the job completes.
if [ $# -eq 0 ]; then
  echo 'direct misbehave "Unknown" "Misbehaving printer"'
  exit 0
fi
how=$(echo "$DEVICE_URI" | cut -d/ -f2)
queue=$(echo "$DEVICE_URI" | cut -d/ -f3)
mended="$(dirname "$0")/../../mended/$queue"
done_printing() {
  cat "${6:--}" >/dev/null
  exit 0
}
case $how in
off | fails)
  [ -e "$mended" ] && done_printing "$@"
  echo 'STATE: +connecting-to-device' >&2
  echo 'INFO: Unable to connect to printer; will retry in 30 seconds...' >&2
  sleep 3 # long enough to be seen trying
  [ -e "$mended" ] && done_printing "$@"
  echo 'ERROR: Unable to connect to printer' >&2
  [ "$how" = off ] && exit 6 # CUPS_BACKEND_RETRY
  exit 1                     # CUPS_BACKEND_FAILED
  ;;
tray | jam)
  if [ "$how" = tray ]; then
    state=media-empty-error,media-needed-error words='Out of paper'
  else
    state=media-jam-error words='Paper jam'
  fi
  echo "STATE: +$state" >&2
  echo "INFO: $words" >&2
  while [ ! -e "$mended" ]; do sleep 0.2; done
  echo "STATE: -$state" >&2
  done_printing "$@"
  ;;
esac
exit 1
