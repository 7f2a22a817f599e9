#!/bin/sh
# Container reads on the Release build: a container entry, plain and scrambled, read sequentially
# against its raw file (read() and pread), and random 64 KB reads on one and four threads against
# raw pread on one and four threads. Each process runs every kind in turn, pass after pass; the
# figures are medians and ranges over all passes (wall time, MB/s, files in the page cache), each a
# ratio to its anchor from the same pass. Sequential reads are MB per second of the reading
# thread's CPU time; random reads MB per second of wall time (what one or four threads get done).
# Usage: bench/containers/run.sh [WORKDIR] [SIZE_MB] [PROCESSES]   (defaults build-bench/containers-work,
#   200 MB, 3 processes of 5 passes). WORKDIR keeps the generated files (three times SIZE_MB).
#   AGAINST=/path/to/other/bench_containers  runs another build's driver too, the two taking turns.
# Exit 2 when a goal of this build is missed.
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_containers >/dev/null
work=${1:-$build/containers-work}
python3 - "$root/bench" "$build/bench/containers/bench_containers" "$work" "${2:-200}" "${3:-3}" "${AGAINST:-}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from summary import load, median, run, spread, verdict

driver, work, size, processes, against = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
builds = [("this build", driver)] + ([("against", against)] if against else [])
raw = {name: {} for name, _ in builds}
print(f"Container reads: an entry of {size} MB, 64 KB reads; {processes} processes of 5 passes"
      f"{' for each build, taking turns' if against else ''}")
print(f"at start: {load()}")
for _ in range(processes):
    for name, path in builds:
        for line in run([path, work, size, "5"]).splitlines():
            if line.startswith("raw "):
                figure, *values = line.split()[1:]
                raw[name].setdefault(figure, []).extend(float(v) for v in values)
print(f"at end:   {load()}")


def per_pass(f, a, b):
    return [x / y for x, y in zip(f[a], f[b])]


missed = False
for name, _ in builds:
    f = raw[name]
    print()
    print(f"{name}:")
    print(f"  sequential              {'MB per CPU s':>24}  {'of read()':>10}")
    print(f"  raw file, read()        {spread(f['seq-read'], digits=0):>24}  {'anchor':>10}")
    for figure, label, goal in (("seq-pread", "raw file, pread", None), ("seq-plain", "plain container", 0.8),
                                ("seq-scrambled", "scrambled container", 0.5)):
        r = per_pass(f, figure, "seq-read")
        line = f"  {label:<22}  {spread(f[figure], digits=0):>24}  {100 * median(r):>8.0f} %"
        if goal:
            ok = median(r) >= goal
            missed |= name == "this build" and not ok
            line += f"  goal {100 * goal:.0f} %: {verdict(ok)}"
        print(line)
    print(f"  random 64 KB, MB/s      {'1 thread':>24}  {'4 threads':>24}  {'4 / 1':>6}")
    for kind, label in (("pread", "raw file, pread"), ("plain", "plain container"), ("scrambled", "scrambled container")):
        r = median(per_pass(f, f"rnd4-{kind}", f"rnd1-{kind}"))
        line = f"  {label:<22}  {spread(f[f'rnd1-{kind}'], digits=0):>24}  {spread(f[f'rnd4-{kind}'], digits=0):>24}  {r:>6.2f}"
        if kind == "pread":
            line += "  baseline"
        else:
            ok = r >= 2
            missed |= name == "this build" and not ok
            of = median(per_pass(f, f"rnd4-{kind}", "rnd4-pread"))
            line += f"  goal 2: {verdict(ok)}; {100 * of:.0f} % of pread's 4 threads"
        print(line)
if against:
    print()
    for figure in ("seq-plain", "seq-scrambled", "rnd1-plain", "rnd4-plain", "rnd1-scrambled", "rnd4-scrambled"):
        a, b = median(raw["this build"][figure]), median(raw["against"][figure])
        print(f"{figure:<15} this build {a:8.0f} MB/s, against {b:8.0f} MB/s ({a / b:.2f} of it)")
sys.exit(2 if missed else 0)
PY
