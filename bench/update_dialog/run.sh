#!/bin/sh
# COUNT update lists in a fresh updates folder read by the update engine's local check, with the
# update dialog open (every list shown in its grid as it arrives) against without it, on the
# Release build: ROUNDS rounds, the two taking turns so that both see the same load. Reports the
# wall seconds (median and range), the GUI thread's CPU time, and the goal: open under 1.5 times
# the time without the dialog.
# Usage: bench/update_dialog/run.sh [COUNT] [ROUNDS]   (defaults 10,000 and 3)
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_update_dialog >/dev/null
python3 - "$root/bench" "$build/bench/update_dialog/bench_update_dialog" "${1:-10000}" "${2:-3}" <<'PY'
import re, sys
sys.path.insert(0, sys.argv[1])
from summary import load, median, run, spread, verdict

driver, count, rounds = sys.argv[2], sys.argv[3], int(sys.argv[4])
figures = {"closed": ([], []), "open": ([], [])}
print(f"{count} update lists read by the local check, {rounds} rounds, with the dialog and without it in turn")
print(f"at start: {load()}")
for _ in range(rounds):
    for mode in ("closed", "open"):
        out = run([driver, count, mode], env=None)
        m = re.search(r"listed (\d+) \w+ seconds ([\d.]+) gui-cpu-ms ([\d.]+)", out)
        if not m or m.group(1) != count:
            sys.exit(f"{mode}: {out.strip()}")
        figures[mode][0].append(float(m.group(2)))
        figures[mode][1].append(float(m.group(3)) / 1000)
print(f"at end:   {load()}")
print()
print(f"  {'':22} {'wall s':>22}  {'GUI thread CPU s':>22}")
for label, mode in (("without the dialog", "closed"), ("with the dialog open", "open")):
    print(f"  {label:22} {spread(figures[mode][0], digits=2):>22}  {spread(figures[mode][1], digits=2):>22}")
ratio = median(figures["open"][0]) / median(figures["closed"][0])
print()
print(f"goal: with the dialog open under 1.5 times the time without it: {ratio:.2f} times, {verdict(ratio < 1.5)}")
PY
