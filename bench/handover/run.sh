#!/bin/sh
# Hand-over bench (run by hand): ./bench/handover/run.sh [ROUNDS]
# Builds the program (Release, build-bench/), the demo content set and the settings driver, and
# runs handover.py under an Xvfb of its own: a first instance on the demo content in a temporary
# home, then ROUNDS (default 10) second starts `Plendo -R <presentation>`, each timed from start
# to exit, and checked: the first instance plays that presentation and its window is active.
# See report.md for the figures measured.
set -e
. "$(dirname "$0")/../build.sh"
# ccache when there is one (CCACHE_BASEDIR and the like are taken from the environment).
launcher=
if command -v ccache >/dev/null; then launcher=ccache; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENDO_TESTS=OFF \
  ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER=$launcher -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} >/dev/null
cmake --build "$build" -j3 --target Plendo plendo_demo bench_handover_settings
demo=$(ls -d "$build"/demo/PlendoV* | head -n 1)
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 "$root/bench/handover/handover.py" \
  "$build/mainwindow/Plendo" "$demo" "$build/bench/handover/bench_handover_settings" --rounds "${1:-10}"
