#!/usr/bin/env python3
"""Start-up bench: time from exec to the shown main window, and peak memory.

    startup.py PLENDO_EXE[,LABEL=PLENDO_EXE...] NAME=PRODUCT_FOLDER [NAME=PRODUCT_FOLDER ...]
               [--rounds N] [--cold]

Several executables (comma-separated, each optionally labelled) are run interleaved, A B A B, on
each content set, so that a load that comes and goes on the machine falls on both alike.

Each PRODUCT_FOLDER is a content set's "PlendoV<major>" folder (Run/ and updates/), used as the
common data folder's product folder, as run.sh does. Every start gets fresh settings, user data,
public and cache folders, so each is a first start for the user (no thumbnails cached yet).

"Shown" is the log line "FormShow - end" (the last step of showing the window); the program runs
with --Logging and --SuppressSplashScreen and the log is polled every 2 ms. Peak memory is VmHWM
of /proc/<pid>/status read at "shown", and the peak resident size of the whole run (wait4) after
an orderly close (SIGTERM).

Warm: the same start run once before the measured rounds. Cold (only with --cold): before each round the page cache
is told to drop the program, the libraries it maps and the content files
(posix_fadvise POSIX_FADV_DONTNEED; needs no root, but pages another process holds mapped stay
cached, so it is an approximation: `echo 1 > /proc/sys/vm/drop_caches` as root drops everything
but touches the whole machine, and is not done here).
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SHOWN = b"FormShow - end"


def libraries(exe):
    out = subprocess.run(["ldd", exe], capture_output=True, text=True).stdout
    return [m.group(1) for m in re.finditer(r"=> (/\S+)", out)]


def drop_cache(paths):
    for top in paths:
        walk = [(top, [], [""])] if os.path.isfile(top) else os.walk(top, followlinks=True)
        for folder, _, files in walk:
            for name in files:
                path = os.path.join(folder, name) if name else folder
                try:
                    fd = os.open(path, os.O_RDONLY)
                except OSError:
                    continue
                try:
                    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                finally:
                    os.close(fd)


def one_start(exe, product):
    home = tempfile.mkdtemp(prefix="plendo-startup-")
    try:
        common = os.path.join(home, "common")
        os.makedirs(common)
        os.symlink(product, os.path.join(common, os.path.basename(product)))
        env = dict(os.environ)
        for d in ("config", "data", "cache", "public", "run"):
            os.makedirs(os.path.join(home, d), mode=0o700)
        # The first start's usage question answered and the what's-new notes read, as a user who
        # has started the program before: a modal box would hold the window back.
        os.makedirs(os.path.join(home, "config", "Plendo"))
        with open(os.path.join(home, "config", "Plendo", "Plendo.reg"), "w") as f:
            f.write('Plendo Settings 1\n\n[Software\\Plendo\\Plendo]\n"SendUsage"="False"\n'
                    '"LastWhatsNew"="2999-12-31 23:59"\n')
        env.update(PLENDO_COMMON_DATA=common, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", PLENDO_PUBLIC_DIR=home + "/public", XDG_RUNTIME_DIR=home + "/run",
                   QT_QPA_PLATFORM=env.get("QT_QPA_PLATFORM", "xcb"), SDL_AUDIODRIVER="dummy")
        env.pop("PROGRAMDATA", None)
        start = time.monotonic()
        proc = subprocess.Popen([exe, "--Logging", "--SuppressSplashScreen"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        public = os.path.join(home, "public")
        shown = None
        hwm = None
        while time.monotonic() - start < 120:
            logs = [f for f in os.listdir(public) if f.endswith(".log")]
            if logs:
                with open(os.path.join(public, logs[0]), "rb") as f:
                    if SHOWN in f.read():
                        shown = time.monotonic() - start
                        with open("/proc/%d/status" % proc.pid) as s:
                            hwm = int(re.search(r"VmHWM:\s+(\d+)", s.read()).group(1)) // 1024
                        break
            if proc.poll() is not None:
                break
            time.sleep(0.002)
        proc.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(proc.pid, 0)
        if shown is None:
            raise RuntimeError("the window was not shown (exit status %d); log in %s" % (status, public))
        return shown, hwm, usage.ru_maxrss // 1024
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    args = sys.argv[1:]
    rounds = 5
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    modes = ["warm"]
    if "--cold" in args:
        args.remove("--cold")
        modes.append("cold")
    if len(args) < 2:
        sys.exit(__doc__)
    exes = []
    for n, part in enumerate(args[0].split(",")):
        label, path = part.split("=", 1) if "=" in part else ("exe%d" % (n + 1) if "," in args[0] else "", part)
        exes.append((label, os.path.abspath(path)))
    sets = [a.split("=", 1) for a in args[1:]]
    libs = sorted({lib for _, exe in exes for lib in libraries(exe)})
    print("%-8s %-8s %-5s %10s %10s %10s %12s %12s" % ("set", "exe", "cache", "min ms", "median ms", "max ms",
                                                     "peak@shown", "peak run"))
    for name, product in sets:
        product = os.path.abspath(product)
        for mode in modes:
            if mode == "warm":
                for _, exe in exes:
                    one_start(exe, product)
            results = {label: ([], [], []) for label, _ in exes}
            for _ in range(rounds):
                for label, exe in exes:
                    if mode == "cold":
                        drop_cache([exe] + libs + [product])
                    t, hwm, peak = one_start(exe, product)
                    for values, v in zip(results[label], (t * 1000, hwm, peak)):
                        values.append(v)
            for label, _ in exes:
                times, hwms, peaks = results[label]
                print("%-8s %-8s %-5s %10.0f %10.0f %10.0f %9d MiB %9d MiB" % (
                    name, label, mode, min(times), statistics.median(times), max(times), max(hwms), max(peaks)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
