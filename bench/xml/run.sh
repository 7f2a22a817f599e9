#!/usr/bin/env bash
# Builds the XML benchmark driver (Release) and prints parse and write throughput, ours beside
# pugixml's, on a generated catalogue-like document. Usage: bench/xml/run.sh [SIZE_MB]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target xml_bench
exec "$build/bench/xml/xml_bench" "${1:-20}"
