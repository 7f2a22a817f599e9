#!/bin/sh
# Builds bench_notes in the Release tree (build-bench) and runs it offscreen; arguments go to it.
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_notes
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/notes/bench_notes" "$@"
