#!/bin/sh
# Builds the benchmark in release mode and runs it: ./bench/userdata/run.sh [ROUNDS]
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_userdata
"$build/bench/userdata/bench_userdata" "$@"
