#!/bin/sh
# Start-up bench (run by hand): ./bench/startup/run.sh [ROUNDS] [SIZE...]
# Builds the program in release mode in build-bench/, makes the demo content set and generated
# catalogues of each SIZE (items; "demo" is the demo set; default: demo 5000 20000), and measures
# the time from exec to the shown window (ours with and without --Logging), the settled state (its
# time, CPU and resident memory) and the peak memory, warm (startup.py says how; COLD=1 adds cold
# starts). IDLE=SECONDS measures the program at rest instead (idle.sh); HOMES, WM and STATES pick
# startup.py's --homes, --wm and --states. BEFORE=/path/to/another/Plendo runs that build interleaved with this one, for
# side-by-side figures. qimgv (an image viewer) runs interleaved too, on the content set's pictures,
# timed by its mapped window as ours is besides its log line; QIMGV=0 leaves it out. It runs under
# its own xvfb-run (no window manager), so that mapped windows are timed alike, with a session bus as
# a desktop has (SESSION_BUS=0: none). See README.md.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
# The build folder is shared: builds take the build lock when there is one.
lock=""
command -v flock >/dev/null && lock="flock /tmp/plendo-build.lock"
$lock cmake --build "$build" -j3 --target Plendo plendo_demo
demo=$(ls -d "$build"/demo/PlendoV* | head -n 1)
rounds=${1:-5}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- demo 5000 20000
sets=""
for size in "$@"; do
  # The demo's content list names the folder it was made in: in a copy of the build folder the
  # demo is used through a set whose list names the copy (as the generated sets are, every run).
  if [ "$size" = demo ] && grep -q "DESTINATION=\"$demo/Run/" "$demo"/updates/*.upd; then
    sets="$sets demo=$demo"
    continue
  fi
  gen="$build/startup-$size/$(basename "$demo")"
  python3 "$root/bench/startup/make_catalogue.py" "$demo" "$gen" "$size" >/dev/null
  sets="$sets $size=$gen"
done
exes="$build/mainwindow/Plendo"
[ -n "$BEFORE" ] && exes="before=$BEFORE,after=$exes"
# shellcheck disable=SC2086
set -- "$exes" $sets --rounds "$rounds" ${COLD:+--cold} ${IDLE:+--idle "$IDLE"} ${HOMES:+--homes "$HOMES"} \
  ${WM:+--wm "$WM"} ${STATES:+--states "$STATES"}
if [ "${QIMGV:-1}" != 0 ]; then
  # A bench-only dependency: the program's build does not need it.
  if ! command -v qimgv >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
      apt-get install -y qimgv >/dev/null
    else
      echo "qimgv is not installed: sudo apt-get install qimgv, or QIMGV=0 to leave it out" >&2
      exit 1
    fi
  fi
  set -- "$@" --viewer "$(command -v qimgv)"
fi
# A desktop session has a session bus. Without one, Qt and SDL each try to start one at start-up
# (libdbus forks and runs dbus-launch), which no user's start pays: the bench runs with a bus of
# its own unless the caller has one; SESSION_BUS=0 runs without.
bus=""
if [ -z "$DBUS_SESSION_BUS_ADDRESS" ] && [ "${SESSION_BUS:-1}" != 0 ] && command -v dbus-run-session >/dev/null; then
  bus="dbus-run-session --"
fi
exec $bus xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 "$root/bench/startup/startup.py" "$@"
