#!/usr/bin/env bash
# Builds the search benchmark driver (Release) and prints the snapshot and search times.
# Usage: bench/search/run.sh [ELEMENTS]
set -euo pipefail
. "$(dirname "$0")/../build.sh"
build_driver bench_search
exec "$build/bench/search/bench_search" "${1:-10000}"
