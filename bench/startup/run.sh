#!/bin/sh
# Start-up bench (run by hand): ./bench/startup/run.sh [ROUNDS]
# Builds the program in release mode in build-bench/, makes the demo content set and a generated
# catalogue of 5,000 items beside it, and measures the time from exec to the shown window and the
# peak memory, warm and cold, on both (startup.py says how). Without a display it runs under
# xvfb-run. See README.md for the figures measured.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target Plendo plendo_demo
demo=$(ls -d "$build"/demo/PlendoV* | head -n 1)
gen="$build/startup-5000/$(basename "$demo")"
[ -f "$gen/Run/Plendo.zav" ] || python3 "$root/bench/startup/make_catalogue.py" "$demo" "$gen" 5000
set -- "$build/mainwindow/Plendo" "demo=$demo" "5000=$gen" --rounds "${1:-5}"
if [ -z "$DISPLAY" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$root/bench/startup/startup.py" "$@"
fi
exec python3 "$root/bench/startup/startup.py" "$@"
