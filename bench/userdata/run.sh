#!/bin/sh
# Loading and saving the user data with 10,000 and 40,000 notes of the user's own, on the Release
# build: RUNS processes of each (3 rounds each), the two note counts taking turns, so that both see
# the same load. Reports the medians and ranges of the thread CPU time and of the wall time (a save
# also waits for fdatasync and the rename, which take no CPU of the thread), the 40,000-note save as
# a ratio to the 10,000-note save, and the goals (linear: under 4.5 times; under 60 ms), both for the
# thread CPU time and for the whole save's wall time.
# The minor page faults (fresh memory touched) of each save and load are given as medians.
# Usage: bench/userdata/run.sh [RUNS] [ITEMS]   (defaults 5 and 2,000 catalogue items)
#   AGAINST=/path/to/other/bench_userdata  also runs that driver (another build), taking turns
#   with this one, and reports both side by side.
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_userdata >/dev/null
export QT_QPA_PLATFORM=offscreen
python3 - "$root/bench" "$build/bench/userdata/bench_userdata" "${1:-5}" "${2:-2000}" "${AGAINST:-}" <<'PY'
import re, sys
sys.path.insert(0, sys.argv[1])
from summary import load, median, run, spread, verdict

driver, runs, items, against = sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
builds = [("this build", driver)] + ([("against", against)] if against else [])
counts = [10000, 40000]
figures = {}  # (build, notes) -> {operation: [ms...]}
sizes = {}
print(f"User data with 10,000 and 40,000 notes, {items} catalogue items, 5,000 record entries")
print(f"{runs} runs of 3 rounds for each count and build, taking turns; thread CPU and wall time in ms")
print(f"at start: {load()}")
for _ in range(runs):
    for notes in counts:
        for name, path in builds:
            out = run([path, "3", items, str(notes)])
            m = re.search(r"user file (\d+) bytes read", out)
            if m:
                sizes[notes] = int(m.group(1))
            for line in out.splitlines():
                if line.startswith("raw "):
                    op, *values = line.split()[1:]
                    figures.setdefault((name, notes), {}).setdefault(op, []).extend(float(v) for v in values)
print(f"at end:   {load()}")
print()
for name, _ in builds:
    print(f"{name}:")
    print(f"  {'notes':>6}  {'file':>8}  {'SaveXML CPU ms':>22}  {'ratio':>6}  {'SaveXML wall ms':>22}  {'ratio':>6}  "
          f"{'faults':>6}  {'LoadXML CPU ms':>22}  {'LoadXML wall ms':>22}  {'faults':>6}")
    for notes in counts:
        f = figures[(name, notes)]
        ratio = median(f["SaveXML"]) / median(figures[(name, 10000)]["SaveXML"])
        wall = median(f["SaveXML-wall"]) / median(figures[(name, 10000)]["SaveXML-wall"])
        print(f"  {notes:>6}  {sizes.get(notes, 0) / 1e6:>6.1f}MB  {spread(f['SaveXML']):>22}  {ratio:>6.2f}  "
              f"{spread(f['SaveXML-wall']):>22}  {wall:>6.2f}  {median(f['SaveXML-faults']):>6.0f}  "
              f"{spread(f['LoadXML']):>22}  {spread(f['LoadXML-wall']):>22}  {median(f['LoadXML-faults']):>6.0f}")
    for what, key in (("thread CPU", "SaveXML"), ("wall time", "SaveXML-wall")):
        small = median(figures[(name, 10000)][key])
        big = median(figures[(name, 40000)][key])
        ratio = big / small
        print(f"  goal ({what}): 40,000 notes under 4.5 times the 10,000-note save: {ratio:.2f} times, {verdict(ratio < 4.5)}")
        print(f"  goal ({what}): 40,000 notes under 60 ms: {big:.1f} ms, {verdict(big < 60)}")
    print(f"  badges 0x609 at {items} items: {spread(figures[(name, 10000)]['badges-0x609'])} ms (goal under 10 ms at 20,000 items)")
if against:
    print()
    for notes in counts:
        for what, key in (("thread CPU", "SaveXML"), ("wall time", "SaveXML-wall")):
            a = median(figures[("this build", notes)][key])
            b = median(figures[("against", notes)][key])
            print(f"SaveXML ({what}) at {notes} notes: this build {a:.1f} ms, against {b:.1f} ms ({a / b:.2f} of it)")
PY
