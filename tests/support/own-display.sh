#!/bin/sh
# Runs one test on an X server of its own: tests that click, type, move the focus, take
# screenshots or start the program and answer its boxes then run beside the others instead of one
# at a time on the shared display. Without a display (an offscreen run) or without Xvfb the test
# runs as it is, and so does the listing of a test executable's tests at build time.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
if [ -z "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX") || exec "$@"
# -displayfd: the server picks a free display itself and writes its number once it accepts
# clients (no race between parallel tests over display numbers). setpriv: the server goes with
# this script if the script is killed (a test's time-out).
setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp \
  3>"$dir/display" 2>"$dir/server.log" &
server=$!
until grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "own-display: the X server did not start:" >&2
    cat "$dir/server.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY
unset XAUTHORITY
trap 'kill "$test" 2>/dev/null' TERM INT
setpriv --pdeathsig KILL "$@" &
test=$!
wait "$test"
status=$?
# wait again if a signal interrupted the first wait
while kill -0 "$test" 2>/dev/null; do wait "$test"; status=$?; done
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
