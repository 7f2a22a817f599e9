#!/bin/sh
# Idle bench (run by hand): ./bench/startup/idle.sh [ROUNDS] [SECONDS]
# The program at rest on the demo content, after its movie was shown and played for two seconds,
# against qimgv at rest on the demo's pictures: CPU time per second and thread wake-ups per second
# over SECONDS (default 30), interleaved, ROUNDS starts each (default 3). See startup.py (--idle).
rounds=${1:-3}
IDLE=${2:-30} exec "$(dirname "$0")/run.sh" "$rounds" demo
