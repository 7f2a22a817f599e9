#!/bin/sh
# Builds the player benchmark driver (Release) and runs the harness, which makes the fixtures,
# measures ffmpeg, ffplay (under Xvfb) and the player, and writes bench/player/report.md.
#   ./bench/player/run.sh [WORKDIR]     (WORKDIR: fixtures and logs, default build-bench/player)
# Extra harness options go after the work folder, e.g. --repeats 1, --no-ffplay, --loop-seconds 600
# (the 10-minute A/V run of report.md; 60 s by default), --redo-player, --redo-seek,
# --redo-decode (sections 5 and 6), --redo-4k (section 7) or --report-only.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
work="${1:-$build/player}"
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target player_bench
exec python3 "$root/bench/player/harness.py" --work "$work" --driver "$build/bench/player/player_bench" "$@"
