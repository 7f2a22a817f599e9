#!/bin/sh
# Builds the benchmark in release mode and runs it: ./bench/userdata/run.sh [ROUNDS]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_userdata
"$build/bench/userdata/bench_userdata" "$@"
