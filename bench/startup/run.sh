#!/bin/sh
# Start-up bench (run by hand): ./bench/startup/run.sh [ROUNDS] [SIZE...]
# Builds the program in release mode in build-bench/, makes the demo content set and generated
# catalogues of each SIZE (items; "demo" is the demo set; default: demo 5000 20000), and measures
# the time from exec to the shown window and the peak memory, warm (startup.py says how; COLD=1
# adds cold starts). BEFORE=/path/to/another/Plendo runs that build interleaved with this one, for
# side-by-side figures. Without a display it runs under xvfb-run. See README.md for figures.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target Plendo plendo_demo
demo=$(ls -d "$build"/demo/PlendoV* | head -n 1)
rounds=${1:-5}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- demo 5000 20000
sets=""
for size in "$@"; do
  if [ "$size" = demo ]; then
    sets="$sets demo=$demo"
    continue
  fi
  gen="$build/startup-$size/$(basename "$demo")"
  [ -f "$gen/Run/Plendo.zav" ] || python3 "$root/bench/startup/make_catalogue.py" "$demo" "$gen" "$size"
  sets="$sets $size=$gen"
done
exes="$build/mainwindow/Plendo"
[ -n "$BEFORE" ] && exes="before=$BEFORE,after=$exes"
# shellcheck disable=SC2086
set -- "$exes" $sets --rounds "$rounds" ${COLD:+--cold}
if [ -z "$DISPLAY" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 "$root/bench/startup/startup.py" "$@"
fi
exec python3 "$root/bench/startup/startup.py" "$@"
