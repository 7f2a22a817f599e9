#!/bin/bash
# Time to first paint and to all thumbnails of a library pane of 1,000 items, on the Release
# build, run several times. Usage: bench/panes/run.sh [runs] [items]
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_panes >/dev/null
export QT_QPA_PLATFORM=offscreen
for ((k = 0; k < ${1:-5}; ++k)); do
    echo "== run $((k + 1)), $(uptime | sed 's/.*load/load/')"
    "$build/bench/panes/bench_panes" ${2:-1000} 2>/dev/null || true
done
