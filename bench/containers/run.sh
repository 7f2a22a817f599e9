#!/bin/sh
# Builds the benchmark in release mode and runs it: ./bench/containers/run.sh [WORKDIR] [SIZE_MB]
# WORKDIR needs about three times SIZE_MB of free space (default: the system temp folder).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target bench_containers
"$build/bench/containers/bench_containers" "$@"
