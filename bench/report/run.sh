#!/bin/bash
# Session reports of 250, 1,000 and 2,000 items with photographs of about 1 MB (1600x1200 JPEG)
# made into each output the report window makes (a PDF file, an HTML file, the preview looked
# through page by page), on the Release build, beside their anchor: the same output made with Qt
# alone (QPainter on QPdfWriter; an HTML page written plainly with the same pictures as JPEG; Qt's
# own print preview of the plainly drawn pages). Each run is a process of its own (so that peak
# memory is that run's alone); report and anchor take turns. The figures are medians and ranges of
# wall time, process CPU (a good part of the work runs on Qt's own threads), thread CPU and peak
# resident memory, and the report's process CPU and wall time as ratios to the anchor's of the same
# turn (the sides run in the opposite order every other turn). Goals for each output: peak memory at
# most 100 MB at 2,000 items and nearly flat in the number of items; process CPU and wall time at
# most 1.1 times the anchor's.
# Usage: bench/report/run.sh [runs] [items,...] [note_mb] [outputs]
#   (defaults 3, 250,1000,2000, none, pdf,html,preview; "print" prints every page from the preview
#   to a PDF file through the printer, beside Qt alone drawing on such a printer)
#   AGAINST=/path/to/other/bench_report  runs another build's driver in the same turns too.
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_report >/dev/null
export QT_QPA_PLATFORM=offscreen
python3 - "$root/bench" "$build/bench/report/bench_report" "${1:-3}" "${2:-250,1000,2000}" "${3:-0}" "${AGAINST:-}" "${4:-pdf,html,preview}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from summary import load, median, run, spread, verdict

driver, runs, counts, note, against = sys.argv[2], int(sys.argv[3]), sys.argv[4].split(","), sys.argv[5], sys.argv[6]
outputs = sys.argv[7].split(",")
sides = [("report", driver, "report"), ("anchor: Qt alone", driver, "anchor")]
if against:
    sides.insert(1, ("report, against", against, "report"))
figures = {}  # (output, items, side) -> list of (wall ms, process CPU ms, thread CPU ms, peak MB, file MB)
print(f"Session reports of {', '.join(counts)} items to {', '.join(outputs)}"
      f"{f', first note with a {note} MB photograph' if note != '0' else ''}; {runs} runs of each, taking turns")
print(f"at start: {load()}")
for turn in range(runs):
    for items in counts:
        for output in outputs:
            # Every other turn the other way round, so that no side always goes first.
            for name, path, mode in (sides if turn % 2 == 0 else sides[::-1]):
                out = run([path, items, note, mode, output])
                raw = [line for line in out.splitlines() if line.startswith("raw ")][-1]
                figures.setdefault((output, items, name), []).append([float(v) for v in raw.split()[1:]])
    print(f"after turn {turn + 1}: {load()}")
for output in outputs:
    peaks = {}
    for items in counts:
        print()
        print(f"{output}, {items} items")
        print(f"{'':<18} {'wall ms':>22} {'process CPU ms':>22} {'thread CPU ms':>22} {'peak MB':>16} {'file MB':>7}")
        for name, _, _ in sides:
            col = lambda k: [f[k] for f in figures[(output, items, name)]]
            print(f"{name:<18} {spread(col(0), digits=0):>22} {spread(col(1), digits=0):>22} {spread(col(2), digits=0):>22} "
                  f"{spread(col(3), digits=0):>16} {median(col(4)):>7.1f}")
        anchor = figures[(output, items, "anchor: Qt alone")]
        for name, _, _ in sides[:-1]:
            cpu = [f[1] / a[1] for f, a in zip(figures[(output, items, name)], anchor)]
            wall = [f[0] / a[0] for f, a in zip(figures[(output, items, name)], anchor)]
            print(f"{name}: {spread(cpu, digits=2)} times the anchor's process CPU, {spread(wall, digits=2)} times its wall time")
            if name == "report":
                peaks[items] = median([f[3] for f in figures[(output, items, name)]])
                print(f"goal: process CPU and wall time at most 1.1 times the anchor's: {median(cpu):.2f} and {median(wall):.2f}, "
                      f"{verdict(median(cpu) <= 1.1 and median(wall) <= 1.1)}")
    print()
    if "2000" in peaks:
        print(f"{output} goal: at most 100 MB peak at 2,000 items: {peaks['2000']:.0f} MB, {verdict(peaks['2000'] <= 100)}")
    if len(peaks) > 1:
        low, high = min(peaks, key=int), max(peaks, key=int)
        grow = (peaks[high] - peaks[low]) / (int(high) - int(low)) * 1000
        print(f"{output}: peak memory grows {grow:.1f} MB a thousand items ({low} to {high} items)")
PY
