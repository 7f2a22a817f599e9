#!/bin/sh
# Builds bench_show (Release) and runs it under Xvfb: ./bench/show/run.sh [repeats]
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_show
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/bench/show/bench_show" "$@"
