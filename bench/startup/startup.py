#!/usr/bin/env python3
"""Start-up bench: time from exec to the shown main window, and peak memory.

    startup.py PLENDO_EXE[,LABEL=PLENDO_EXE...] NAME=PRODUCT_FOLDER [NAME=PRODUCT_FOLDER ...]
               [--rounds N] [--cold] [--viewer VIEWER_EXE ...]

Several executables (comma-separated, each optionally labelled) are run interleaved, A B A B, on
each content set, so that a load that comes and goes on the machine falls on both alike.

Each PRODUCT_FOLDER is a content set's "PlendoV<major>" folder (Run/ and updates/), used as the
common data folder's product folder, as run.sh does. Every start gets fresh settings, user data,
public and cache folders, so each is a first start for the user (no thumbnails cached yet).

"Shown" is measured two ways. "log": the log line "FormShow - end" (the last step of showing the
window; the program runs with --Logging and --SuppressSplashScreen and the log is polled every
2 ms). "mapped": the first top-level window of the process (_NET_WM_PID) that the X server maps,
from the root window's MapNotify events; Qt maps the window after its show event, so this comes
later than the log line. A --viewer (another program, e.g. qimgv) is started on the content set's
Run/Pictures folder, interleaved with ours, and timed by its mapped window alone: the same
measure for both programs. Peak memory is VmHWM
of /proc/<pid>/status read at "shown", and the peak resident size of the whole run (wait4) after
an orderly close (SIGTERM). "cpu@shown" is the median CPU time (user and system, all threads) the
process had used when shown: on a loaded machine the wall time is mostly waiting for a CPU, and
this is what a quiet machine would come near.

Warm: the same start run once before the measured rounds. Cold (only with --cold): before each round the page cache
is told to drop the program, the libraries it maps and the content files
(posix_fadvise POSIX_FADV_DONTNEED; needs no root, but pages another process holds mapped stay
cached, so it is an approximation: `echo 1 > /proc/sys/vm/drop_caches` as root drops everything
but touches the whole machine, and is not done here).
"""
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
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


class MapWatcher:
    """Times the mapping of top-level windows on the display, by process (_NET_WM_PID).

    The root window's MapNotify events are read on a thread of their own, so that a window is timed
    when the server maps it, not at the next poll. Top-level windows are the root's children only
    without a reparenting window manager, as under the bench's own Xvfb."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
    XA_CARDINAL = 6

    def __init__(self):
        name = ctypes.util.find_library("X11")
        if not name:
            raise OSError("libX11 not found")
        x = self.x = ctypes.CDLL(name)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        # A window gone before its property is read raises an X error: Xlib's default handler would
        # end the bench.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._handler = handler_type(lambda dpy, event: 0)
        x.XSetErrorHandler(self._handler)
        # A display just started by xvfb-run may not take connections at once.
        for _ in range(20):
            self.dpy = x.XOpenDisplay(None)
            if self.dpy:
                break
            time.sleep(0.25)
        if not self.dpy:
            raise OSError("cannot open the display")
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XFlush(self.dpy)
        self.pid_atom = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.lock = threading.Lock()
        self.mapped = {}
        threading.Thread(target=self._run, daemon=True).start()

    def _pid(self, window):
        kind, fmt, count, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, window, self.pid_atom, 0, 1, 0, self.XA_CARDINAL, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        pid = None
        if data.value:
            if count.value == 1 and fmt.value == 32:
                pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            self.x.XFree(data)
        return pid

    def _run(self):
        fd = self.x.XConnectionNumber(self.dpy)
        event = (ctypes.c_long * 24)()
        while True:
            select.select([fd], [], [], 0.1)
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, event)
                now = time.monotonic()
                # XMapEvent: type, serial, send_event, display, event, window, override_redirect
                if event[0] & 0xFFFFFFFF != self.MAP_NOTIFY or event[6] & 0xFFFFFFFF:
                    continue
                pid = self._pid(event[5])
                if pid is not None:
                    with self.lock:
                        self.mapped.setdefault(pid, now)

    def first_map(self, pid):
        with self.lock:
            return self.mapped.get(pid)


def cpu_ms(pid):
    """CPU time (user and system, all threads) the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def one_start(program, product, watcher):
    """One start; returns {measure: ms} ("log": the log line, "mapped": the mapped window) and the
    peak memory at shown and of the run (MiB) and the CPU time used until shown (ms)."""
    _, exe, viewer = program
    home = tempfile.mkdtemp(prefix="plendo-startup-")
    # The runtime folder on a tmpfs, as a desktop session's /run/user/<uid> is: the start-up lock
    # there is synced to its file system, which on a disk waits for the disk.
    run = tempfile.mkdtemp(prefix="plendo-startup-run-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        common = os.path.join(home, "common")
        os.makedirs(common)
        os.symlink(product, os.path.join(common, os.path.basename(product)))
        env = dict(os.environ)
        for d in ("config", "data", "cache", "public"):
            os.makedirs(os.path.join(home, d), mode=0o700)
        # The first start's usage question answered and the what's-new notes read, as a user who
        # has started the program before: a modal box would hold the window back.
        os.makedirs(os.path.join(home, "config", "Plendo"))
        with open(os.path.join(home, "config", "Plendo", "Plendo.reg"), "w") as f:
            f.write('Plendo Settings 1\n\n[Software\\Plendo\\Plendo]\n"SendUsage"="False"\n'
                    '"LastWhatsNew"="2999-12-31 23:59"\n')
        env.update(PLENDO_COMMON_DATA=common, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", PLENDO_PUBLIC_DIR=home + "/public", XDG_RUNTIME_DIR=run,
                   QT_QPA_PLATFORM=env.get("QT_QPA_PLATFORM", "xcb"), SDL_AUDIODRIVER="dummy")
        env.pop("PROGRAMDATA", None)
        # The viewer opens the content set's picture folder; ours its catalogue, which holds them.
        argv = [exe, os.path.join(product, "Run", "Pictures")] if viewer else [exe, "--Logging", "--SuppressSplashScreen"]
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        public = os.path.join(home, "public")
        times = {}
        hwm = None
        while time.monotonic() - start < 120:
            if not viewer and "log" not in times:
                logs = [f for f in os.listdir(public) if f.endswith(".log")]
                if logs:
                    with open(os.path.join(public, logs[0]), "rb") as f:
                        if SHOWN in f.read():
                            times["log"] = (time.monotonic() - start) * 1000
            if watcher and "mapped" not in times:
                mapped = watcher.first_map(proc.pid)
                if mapped is not None:
                    times["mapped"] = (mapped - start) * 1000
            if hwm is None and ("log" in times or viewer and "mapped" in times):
                with open("/proc/%d/status" % proc.pid) as status:
                    hwm = int(re.search(r"VmHWM:\s+(\d+)", status.read()).group(1)) // 1024
                cpu = cpu_ms(proc.pid)
            if (viewer or "log" in times) and (not watcher or "mapped" in times):
                break
            if proc.poll() is not None:
                break
            time.sleep(0.002)
        proc.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(proc.pid, 0)
        if not times or hwm is None:
            raise RuntimeError("%s: the window was not shown (exit status %d); log in %s" % (exe, status, public))
        return times, hwm, usage.ru_maxrss // 1024, cpu
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(run, ignore_errors=True)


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
    viewers = []
    while "--viewer" in args:
        i = args.index("--viewer")
        viewers.append(args[i + 1])
        del args[i:i + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    programs = []
    for n, part in enumerate(args[0].split(",")):
        label, path = part.split("=", 1) if "=" in part else ("exe%d" % (n + 1) if "," in args[0] else "plendo", part)
        programs.append((label, os.path.abspath(path), False))
    for path in viewers:
        programs.append((os.path.basename(path), path, True))
    sets = [a.split("=", 1) for a in args[1:]]
    try:
        watcher = MapWatcher() if os.environ.get("DISPLAY") else None
    except OSError as e:
        print("mapped windows not timed: %s" % e, file=sys.stderr)
        watcher = None
    if viewers and not watcher:
        sys.exit("a viewer is timed by its mapped window: that needs the display")
    libs = sorted({lib for _, exe, _ in programs for lib in libraries(exe)})
    print("%-8s %-8s %-5s %-7s %10s %10s %10s %12s %12s %10s" % ("set", "exe", "cache", "shown", "min ms", "median ms", "max ms",
                                                                "peak@shown", "peak run", "cpu@shown"))
    for name, product in sets:
        product = os.path.abspath(product)
        for mode in modes:
            if mode == "warm":
                for program in programs:
                    one_start(program, product, watcher)
            results = {program[0]: ({}, [], [], []) for program in programs}
            for _ in range(rounds):
                for program in programs:
                    if mode == "cold":
                        drop_cache([program[1]] + libs + [product])
                    times, hwm, peak, cpu = one_start(program, product, watcher)
                    measured, hwms, peaks, cpus = results[program[0]]
                    for measure, ms in times.items():
                        measured.setdefault(measure, []).append(ms)
                    hwms.append(hwm)
                    peaks.append(peak)
                    cpus.append(cpu)
            for label, _, _ in programs:
                measured, hwms, peaks, cpus = results[label]
                for measure, values in sorted(measured.items()):
                    print("%-8s %-8s %-5s %-7s %10.0f %10.0f %10.0f %9d MiB %9d MiB %7.0f ms" % (
                        name, label, mode, measure, min(values), statistics.median(values), max(values), max(hwms), max(peaks),
                        statistics.median(cpus)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
