#!/bin/bash
# A session report of 1,000 items with 1200x900 pictures saved as PDF, on the Release build, run
# several times (each run in a process of its own, so that peak memory is the report's alone).
# Usage: bench/report/run.sh [runs] [items] [note_mb]
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_report >/dev/null
export QT_QPA_PLATFORM=offscreen
for ((k = 0; k < ${1:-3}; ++k)); do
    echo "== run $((k + 1)), $(uptime | sed 's/.*load/load/')"
    "$build/bench/report/bench_report" ${2:-1000} ${3:-0} 2>/dev/null
done
