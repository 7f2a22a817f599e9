#!/usr/bin/env bash
# Builds the XML benchmark driver (Release) and prints parse and free times (thread CPU time, ours
# and pugixml's interleaved) and write throughput, on a generated catalogue-like document; figures
# and what they mean in README.md. Usage: bench/xml/run.sh [SIZE_MB]
set -euo pipefail
. "$(dirname "$0")/../build.sh"
build_driver xml_bench
exec "$build/bench/xml/xml_bench" "${1:-20}"
