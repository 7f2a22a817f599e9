#!/bin/bash
# Thumbnails at 160x160 of 300 generated 4000x3000 JPEGs, on the Release build: the thumbnail cache
# cold and warm (one worker thread), the same decoding with Qt alone on one thread (the anchor) and
# on four threads, reading the files' bytes (pread), and ImageMagick (one mogrify process for all
# files; convert, one process per file, on the first 30). Every figure takes its turn in each
# round; the report gives medians and ranges of thumbnails per second (wall time), the process CPU
# per thumbnail, and each figure as a ratio to the anchor of the same round.
# Usage: bench/thumbnails/run.sh [work folder] [ROUNDS]   (defaults build-bench/thumbnails-work, 3)
#   AGAINST=/path/to/other/bench_thumbnails  runs another build's driver in the same rounds too.
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_thumbnails >/dev/null
work=${1:-$build/thumbnails-work}
driver=$build/bench/thumbnails/bench_thumbnails
export QT_QPA_PLATFORM=offscreen
"$driver" generate "$work/pictures" 300
convert=convert
[ -x /usr/bin/convert ] && convert=/usr/bin/convert
python3 - "$root/bench" "$driver" "$work" "${2:-3}" "$convert" "${AGAINST:-}" <<'PY'
import glob, os, resource, shutil, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
from summary import load, median, run, spread

driver, work, rounds, convert, against = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
pictures = sorted(glob.glob(f"{work}/pictures/*.jpg"))
subset = pictures[:30]
builds = [("this build", driver)] + ([("against", against)] if against else [])
rate = {}  # (build, figure) -> [thumbnails per second]
cpu = {}   # (build, figure) -> [process CPU ms per thumbnail]


def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def magick(name, commands, count):
    out = f"{work}/magick"
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    c0, t0 = children_cpu(), time.monotonic()
    for cmd in commands(out):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds, used = time.monotonic() - t0, children_cpu() - c0
    rate.setdefault(("ImageMagick", name), []).append(count / seconds)
    cpu.setdefault(("ImageMagick", name), []).append(1e3 * used / count)


print(f"Thumbnails at 160x160 of {len(pictures)} JPEGs of 4000x3000; {rounds} rounds, every figure in turn")
print(f"at start: {load()}")
for _ in range(rounds):
    for name, path in builds:
        for line in run([path, "round", f"{work}/pictures", f"{work}/cache"]).splitlines():
            if line.startswith("raw "):
                figure, per_second, seconds = line.split()[1:]
                rate.setdefault((name, figure), []).append(float(per_second))
                cpu.setdefault((name, figure), []).append(1e3 * float(seconds) / len(pictures))
    magick("mogrify", lambda out: [["mogrify", "-path", out, "-format", "bmp", "-define", "jpeg:size=320x320",
                                     "-thumbnail", "160x160", *pictures]], len(pictures))
    magick("convert", lambda out: [[convert, "-define", "jpeg:size=320x320", f, "-thumbnail", "160x160",
                                     f"{out}/{os.path.basename(f)[:-4]}.bmp"] for f in subset], len(subset))
print(f"at end:   {load()}")

labels = {"plendo-cold": "thumbnail cache, cold", "plendo-warm": "thumbnail cache, warm",
          "qt-1": "Qt alone, 1 thread", "qt-4": "Qt alone, 4 threads", "pread": "reading the files (pread)",
          "mogrify": "mogrify, one process", "convert": "convert, a process each"}
for name, _ in builds:
    anchor = rate[(name, "qt-1")]
    print()
    print(f"{name}:  {'per second':>24}  {'of anchor':>10}  {'CPU ms each':>12}")
    rows = [(name, f) for f in ("plendo-cold", "plendo-warm", "qt-1", "qt-4", "pread")]
    rows += [("ImageMagick", "mogrify"), ("ImageMagick", "convert")]
    for key in rows:
        ratios = [a / b for a, b in zip(rate[key], anchor)]
        mark = "anchor" if key[1] == "qt-1" else f"{median(ratios):8.2f}x"
        print(f"  {labels[key[1]]:<28} {spread(rate[key]):>24}  {mark:>10}  {median(cpu[key]):>12.1f}")
    cold, warm = rate[(name, "plendo-cold")], rate[(name, "plendo-warm")]
    print(f"  warm/cold speed-up: {median([w / c for w, c in zip(warm, cold)]):.1f}x")
if against:
    print()
    for figure in ("plendo-cold", "plendo-warm"):
        a, b = median(rate[("this build", figure)]), median(rate[("against", figure)])
        print(f"{labels[figure]}: this build {a:.1f}/s, against {b:.1f}/s ({a / b:.2f} of it)")
PY
