#!/usr/bin/env python3
"""Start-up bench: time from exec to the shown main window, the settled state, peak memory.

    startup.py PLENDO_EXE[,LABEL=PLENDO_EXE...] NAME=PRODUCT_FOLDER [NAME=PRODUCT_FOLDER ...]
               [--rounds N] [--cold] [--viewer VIEWER_EXE ...] [--idle SECONDS]

Several executables (comma-separated, each optionally labelled) are run interleaved, A B A B, on
each content set, so that a load that comes and goes on the machine falls on both alike. Each of
ours runs twice a round: with --Logging (LABEL+log; the log copies the whole catalogue, which at
20,000 items doubles the start) and without (LABEL, as a user starts it).

Each PRODUCT_FOLDER is a content set's "PlendoV<major>" folder (Run/ and updates/), used as the
common data folder's product folder, as run.sh does. Every start gets fresh settings, user data,
public and cache folders, so each is a first start for the user (no thumbnails cached yet).

"Shown" is measured two ways. "log" (runs with --Logging only): the log line "FormShow - end"
(the last step of showing the window; the log is polled every 2 ms). "mapped": the first
top-level window of the process (_NET_WM_PID) that the X server maps, from the root window's
MapNotify events; Qt maps the window after its show event, so this comes later than the log line.
A --viewer (another program, e.g. qimgv) is started on the content set's Run/Pictures folder,
interleaved with ours, and timed by its mapped window alone: the same measure for both programs.
"cpu@shown" is the CPU time (user and system, all threads) the process had used when shown: on a
loaded machine the wall time is mostly waiting for a CPU, and this is what a quiet machine would
come near. Peak memory is VmHWM of /proc/<pid>/status read at "shown", and the peak resident size
of the whole run (wait4) after an orderly close (SIGTERM).

"Settled": after the window is shown, the process is watched (every 10 ms: each thread's state
and CPU time from /proc/<pid>/task) until for 0.5 s no thread was seen runnable and the process
used less than 1 ms of CPU; settled is the start of that half second (ms from exec), with the CPU
time used until then ("cpu@settled") and the resident memory then ("rss@settled", of which
anonymous). A process that has not settled 20 s after it was shown is reported as such ("never").

--idle SECONDS: once settled, the CPU time per second and the thread wake-ups (context switches)
per second over that many seconds, the program at rest. Before that, ours is shown its movie and
plays it for two seconds (Ctrl+M shows the player, Ctrl+P plays and pauses, through xdotool) and
is left to settle again: the rest after a movie was played. Without xdotool the play is left out.

Warm: the same start run once before the measured rounds. Cold (only with --cold): before each round the page cache
is told to drop the program, the libraries it maps and the content files
(posix_fadvise POSIX_FADV_DONTNEED; needs no root, but pages another process holds mapped stay
cached, so it is an approximation: `echo 1 > /proc/sys/vm/drop_caches` as root drops everything
but touches the whole machine, and is not done here).

The load average at the start and the end of each set is printed: figures taken at a high load
are the machine's as much as the program's.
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


class Threads:
    """The threads of a process as /proc shows them: CPU time (ns, schedstat), whether any is
    runnable, and the context switches (each wake-up ends in one)."""

    def __init__(self, pid):
        self.pid = pid

    def sample(self):
        cpu = switches = 0
        runnable = False
        base = "/proc/%d/task" % self.pid
        for tid in os.listdir(base):
            try:
                with open("%s/%s/schedstat" % (base, tid)) as f:
                    cpu += int(f.read().split()[0])
                with open("%s/%s/stat" % (base, tid)) as f:
                    runnable |= f.read().rsplit(")", 1)[1].split()[0] == "R"
                with open("%s/%s/status" % (base, tid)) as f:
                    for line in f:
                        if "ctxt_switches" in line:
                            switches += int(line.split()[1])
            except (OSError, IndexError, ValueError):
                pass  # a thread that just ended
        return cpu, runnable, switches

    def memory(self):
        with open("/proc/%d/status" % self.pid) as f:
            status = f.read()
        kib = lambda name: int(re.search(name + r":\s+(\d+)", status).group(1))
        return kib("VmRSS") // 1024, kib("RssAnon") // 1024

    def settle(self, start, quiet=0.5, limit=20.0):
        """Waits until for `quiet` seconds no thread was runnable and under 1 ms of CPU was used;
        returns (settled ms from start, CPU ms then, RSS MiB, anonymous MiB), or None."""
        window = []  # (time, cpu ns, runnable)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            cpu, runnable, _ = self.sample()
            now = time.monotonic()
            window.append((now, cpu, runnable))
            while window and now - window[0][0] > quiet:
                window.pop(0)
            if window and now - window[0][0] >= quiet - 0.015 and not any(r for _, _, r in window) and \
                    cpu - window[0][1] < 1e6:
                rss, anon = self.memory()
                return (window[0][0] - start) * 1000, window[0][1] / 1e6, rss, anon
            time.sleep(0.01)
        return None

    def per_thread(self):
        """{tid: (cpu ns, context switches)} of the threads alive now."""
        out = {}
        base = "/proc/%d/task" % self.pid
        for tid in os.listdir(base):
            try:
                with open("%s/%s/schedstat" % (base, tid)) as f:
                    cpu = int(f.read().split()[0])
                switches = 0
                with open("%s/%s/status" % (base, tid)) as f:
                    for line in f:
                        if "ctxt_switches" in line:
                            switches += int(line.split()[1])
                out[tid] = (cpu, switches)
            except (OSError, IndexError, ValueError):
                pass  # a thread that just ended
        return out

    def idle(self, seconds, every=0.25):
        """CPU ms per second and wake-ups per second over `seconds`. Each thread is followed on
        its own (sampled every `every` s): a thread that ends in the window (the sound device's,
        closed after a pause) takes its counts with it, and summing the threads alive at both ends
        would count that as negative work. A thread started in the window counts from zero."""
        first = self.per_thread()
        last = dict(first)
        end = time.monotonic() + seconds
        while True:
            time.sleep(max(0.0, min(every, end - time.monotonic())))
            last.update(self.per_thread())
            if time.monotonic() >= end:
                break
        cpu = sum(v[0] - first.get(t, (0, 0))[0] for t, v in last.items())
        switches = sum(v[1] - first.get(t, (0, 0))[1] for t, v in last.items())
        return cpu / 1e6 / seconds, switches / seconds


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True).stdout.strip()


def play_a_while(pid):
    """Shows the player (Ctrl+M), plays the shown movie for two seconds and pauses it (Ctrl+P)."""
    windows = xdotool("search", "--onlyvisible", "--pid", str(pid), "--class", "Plendo").split()
    if not windows:
        return False
    w = windows[0]
    xdotool("windowfocus", "--sync", w)
    for key, pause in (("ctrl+m", 1.5), ("ctrl+p", 2.0), ("ctrl+p", 0.5)):
        xdotool("key", "--window", w, key)
        time.sleep(pause)
    return True


def one_start(program, product, watcher, idle=0, settle=True):
    """One start; returns a dict: "log"/"mapped" (ms to shown), "hwm" (peak MiB at shown), "peak"
    (MiB of the run), "cpu" (ms at shown), "settled" (ms, cpu ms, rss MiB, anon MiB, or None),
    "idle" (ms/s, wake-ups/s) with --idle."""
    _, exe, viewer, logging = program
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
        if viewer:
            argv = [exe, os.path.join(product, "Run", "Pictures")]
        else:
            argv = [exe] + (["--Logging"] if logging else []) + ["--SuppressSplashScreen"]
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        public = os.path.join(home, "public")
        result = {}
        hwm = None
        while time.monotonic() - start < 120:
            if logging and "log" not in result:
                logs = [f for f in os.listdir(public) if f.endswith(".log")]
                if logs:
                    with open(os.path.join(public, logs[0]), "rb") as f:
                        if SHOWN in f.read():
                            result["log"] = (time.monotonic() - start) * 1000
            if watcher and "mapped" not in result:
                mapped = watcher.first_map(proc.pid)
                if mapped is not None:
                    result["mapped"] = (mapped - start) * 1000
            shown = "log" in result if logging else "mapped" in result
            if hwm is None and shown:
                with open("/proc/%d/status" % proc.pid) as status:
                    hwm = int(re.search(r"VmHWM:\s+(\d+)", status.read()).group(1)) // 1024
                result["cpu"] = cpu_ms(proc.pid)
            if shown and (not watcher or "mapped" in result):
                break
            if proc.poll() is not None:
                break
            time.sleep(0.002)
        if settle and proc.poll() is None and hwm is not None:
            threads = Threads(proc.pid)
            result["settled"] = threads.settle(start)
            if idle:
                if not viewer and shutil.which("xdotool") and play_a_while(proc.pid):
                    threads.settle(time.monotonic())
                result["idle"] = threads.idle(idle)
        proc.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(proc.pid, 0)
        if "mapped" not in result and "log" not in result or hwm is None:
            raise RuntimeError("%s: the window was not shown (exit status %d); log in %s" % (exe, status, public))
        result["hwm"] = hwm
        result["peak"] = usage.ru_maxrss // 1024
        return result
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(run, ignore_errors=True)


def load():
    return " ".join("%.1f" % x for x in os.getloadavg())


def spread(values, fmt="%.0f"):
    """median (min-max)"""
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    args = sys.argv[1:]
    rounds = 5
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    idle = 0
    if "--idle" in args:
        i = args.index("--idle")
        idle = float(args[i + 1])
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
        if not idle:
            programs.append((label + "+log", os.path.abspath(path), False, True))
        programs.append((label, os.path.abspath(path), False, False))
    for path in viewers:
        programs.append((os.path.basename(path), path, True, False))
    sets = [a.split("=", 1) for a in args[1:]]
    try:
        watcher = MapWatcher() if os.environ.get("DISPLAY") else None
    except OSError as e:
        print("mapped windows not timed: %s" % e, file=sys.stderr)
        watcher = None
    if viewers and not watcher:
        sys.exit("a viewer is timed by its mapped window: that needs the display")
    libs = sorted({lib for _, exe, _, _ in programs for lib in libraries(exe)})
    print("%d rounds, programs interleaved; medians (min-max); ms from exec, CPU ms of all threads, MiB" % rounds)
    if idle:
        print("%-8s %-12s %-5s %22s %22s %24s" % ("set", "exe", "cache", "settled ms", "idle CPU ms/s", "idle wake-ups/s"))
    else:
        print("%-8s %-12s %-5s %-7s %22s %10s %10s %10s %22s %22s %18s %14s" % (
            "set", "exe", "cache", "shown", "ms", "cpu@shown", "peak@shown", "peak run", "settled ms",
            "cpu@settled", "rss@settled", "anon@settled"))
    for name, product in sets:
        product = os.path.abspath(product)
        print("# %s: load average %s at the start" % (name, load()))
        for mode in modes:
            if mode == "warm":
                for program in programs:
                    one_start(program, product, watcher, settle=False)
            results = {program[0]: [] for program in programs}
            for _ in range(rounds):
                for program in programs:
                    if mode == "cold":
                        drop_cache([program[1]] + libs + [product])
                    results[program[0]].append(one_start(program, product, watcher, idle))
            for label, _, _, _ in programs:
                runs = results[label]
                settled = [r["settled"] for r in runs if r.get("settled")]
                never = len(runs) - len(settled)
                note = " (%d never)" % never if never else ""
                if idle:
                    print("%-8s %-12s %-5s %22s %22s %24s" % (
                        name, label, mode, (spread([s[0] for s in settled]) if settled else "never") + note,
                        spread([r["idle"][0] for r in runs], "%.2f"), spread([r["idle"][1] for r in runs], "%.1f")))
                    continue
                for measure in ("log", "mapped"):
                    values = [r[measure] for r in runs if measure in r]
                    if not values:
                        continue
                    print("%-8s %-12s %-5s %-7s %22s %10.0f %10d %10d %22s %22s %18s %14s" % (
                        name, label, mode, measure, spread(values), statistics.median(r["cpu"] for r in runs),
                        max(r["hwm"] for r in runs), max(r["peak"] for r in runs),
                        (spread([s[0] for s in settled]) if settled else "never") + note,
                        spread([s[1] for s in settled]) if settled else "-",
                        spread([s[2] for s in settled]) if settled else "-",
                        spread([s[3] for s in settled]) if settled else "-"))
            sys.stdout.flush()
        print("# %s: load average %s at the end" % (name, load()))


if __name__ == "__main__":
    main()
