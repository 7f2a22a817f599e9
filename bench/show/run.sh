#!/bin/sh
# Builds the show benches (Release) and runs them under Xvfb:
#   ./bench/show/run.sh [repeats]          bench_show: SetMovie in-process to the first presentation
#   ./bench/show/run.sh click [clicks [after playing]]
#                                          click.py: the real program on the demo content, a real
#                                          click (XTEST) on a tile to its first frame in the X
#                                          framebuffer, then as many clicks (or the second number)
#                                          each after the movie before has played; qimgv's
#                                          resident memory as the anchor (QIMGV=0 leaves it out)
# Starting the real program ends any other instance of it: run the click bench alone (tests that
# start the program take /tmp/plendo-program.lock; so does this).
set -e
. "$(dirname "$0")/../build.sh"
if [ "$1" = click ]; then
    shift
    build_driver Plendo
    build_driver plendo_demo
    mkdir -p "$build/bench/show"
    cc -O2 -Wall -o "$build/bench/show/clickwatch" "$root/bench/show/clickwatch.c" -lX11 -ldl
    viewer=
    if [ "${QIMGV:-1}" != 0 ] && command -v qimgv >/dev/null; then viewer="--viewer $(command -v qimgv)"; fi
    # The six tiles of the first group on the animations page of a new user's window (1024x700,
    # no window manager), taken in turn, and the player's part of the window.
    tiles="580,85;680,85;580,190;680,190;580,295;680,295"
    SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} exec flock /tmp/plendo-program.lock \
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 "$root/bench/show/click.py" \
        --exe "$build/mainwindow/Plendo" --demo "$build/demo" --clickwatch "$build/bench/show/clickwatch" \
        --tiles "$tiles" --region 330,30,468,624 --clicks "${1:-20}" --playing "${2:-${1:-20}}" $viewer
fi
build_driver bench_show
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/bench/show/bench_show" "$@"
