#!/bin/sh
# Builds the benchmark in release mode and runs it: ./bench/containers/run.sh [WORKDIR] [SIZE_MB]
# WORKDIR needs about three times SIZE_MB of free space (default: the system temp folder).
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_containers
"$build/bench/containers/bench_containers" "$@"
