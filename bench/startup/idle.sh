#!/bin/sh
# Idle bench (run by hand): ./bench/startup/idle.sh [ROUNDS] [SECONDS]
# The program at rest on the demo content, against qimgv at rest on the demo's pictures: CPU time
# per second and thread wake-ups per second over SECONDS (default 30), interleaved, ROUNDS starts
# each (default 3). Ours on its start page, after its movie was played for two seconds, on the
# session log page and after a search that ended (Escape, Return, and Escape followed by the
# animations page and a tile's click); both from a first start and as a returning user; each
# without a window manager and under openbox (the window active). See startup.py (--idle) and
# README.md.
rounds=${1:-3}
IDLE=${2:-30} exec "$(dirname "$0")/run.sh" "$rounds" demo
