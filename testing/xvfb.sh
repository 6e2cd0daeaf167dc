# Sourced by the shell tests: start_xvfb DIR starts an Xvfb display of the
# test's own, reached only with the cookie it keeps in DIR/Xauthority, and
# sets display (":N"), xvfb_pid and XAUTHORITY (exported). The caller stops
# it (kill "$xvfb_pid").
start_xvfb() {
  local dir=$1 cookie
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  export XAUTHORITY="$dir/Xauthority"
  touch "$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset \
    3>"$dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  display=":$(head -n1 "$dir/display")"
  if [ "$display" = ":" ]; then
    echo "FAIL: Xvfb did not start" >&2
    exit 1
  fi
  xauth -q -f "$XAUTHORITY" add "$display" MIT-MAGIC-COOKIE-1 "$cookie"
}
