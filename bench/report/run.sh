#!/bin/bash
# A session report of 1,000 items with 1200x900 pictures saved as PDF, on the Release build, beside
# its anchor: the same pages drawn with Qt alone (QPainter on QPdfWriter). Each run is a process of
# its own (so that peak memory is that run's alone); report and anchor take turns. The figures are
# medians and ranges of wall time, process CPU (a good part of the work runs on Qt's own threads),
# thread CPU and peak resident memory, and the report's process CPU as a ratio to the anchor's of
# the same turn. Goal: 1,000 items under 300 MB.
# Usage: bench/report/run.sh [runs] [items] [note_mb]   (defaults 3, 1,000, none)
#   AGAINST=/path/to/other/bench_report  runs another build's driver in the same turns too.
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_report >/dev/null
export QT_QPA_PLATFORM=offscreen
python3 - "$root/bench" "$build/bench/report/bench_report" "${1:-3}" "${2:-1000}" "${3:-0}" "${AGAINST:-}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from summary import load, median, run, spread, verdict

driver, runs, items, note, against = sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
sides = [("report", driver, "report"), ("anchor: Qt alone", driver, "anchor")]
if against:
    sides.insert(1, ("report, against", against, "report"))
figures = {}  # side -> list of (wall ms, process CPU ms, thread CPU ms, peak MB, PDF MB)
print(f"Session report of {items} items to PDF{f', first note with a {note} MB photograph' if note != '0' else ''}; "
      f"{runs} runs of each, taking turns")
print(f"at start: {load()}")
for _ in range(runs):
    for name, path, mode in sides:
        out = run([path, items, note, mode])
        raw = [line for line in out.splitlines() if line.startswith("raw ")][-1]
        figures.setdefault(name, []).append([float(v) for v in raw.split()[1:]])
print(f"at end:   {load()}")
print()
print(f"{'':<18} {'wall ms':>22} {'process CPU ms':>22} {'thread CPU ms':>22} {'peak MB':>16} {'PDF MB':>7}")
for name, _, _ in sides:
    col = lambda k: [f[k] for f in figures[name]]
    print(f"{name:<18} {spread(col(0), digits=0):>22} {spread(col(1), digits=0):>22} {spread(col(2), digits=0):>22} "
          f"{spread(col(3), digits=0):>16} {median(col(4)):>7.1f}")
anchor = figures["anchor: Qt alone"]
for name, _, _ in sides[:-1]:
    cpu = median([f[1] / a[1] for f, a in zip(figures[name], anchor)])
    wall = median([f[0] / a[0] for f, a in zip(figures[name], anchor)])
    print(f"{name}: {cpu:.2f} times the anchor's process CPU, {wall:.2f} times its wall time")
peak = median([f[3] for f in figures["report"]])
if items == "1000":
    print(f"goal: 1,000 items under 300 MB peak: {peak:.0f} MB, {verdict(peak < 300)}")
PY
