#!/bin/bash
# An album of 5,000 pictures in one row, on the Release build, run several times.
# Usage: bench/albums/run.sh [runs] [pictures]
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_albums >/dev/null
export QT_QPA_PLATFORM=offscreen
for ((k = 0; k < ${1:-3}; ++k)); do
    echo "== run $((k + 1)), $(uptime | sed 's/.*load/load/')"
    "$build/bench/albums/bench_albums" ${2:-5000} 2>/dev/null || true
done
