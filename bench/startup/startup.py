#!/usr/bin/env python3
"""Start-up bench: time from exec to the shown main window, the settled state, peak memory.

    startup.py PLENDO_EXE[,LABEL=PLENDO_EXE...] NAME=PRODUCT_FOLDER [NAME=PRODUCT_FOLDER ...]
               [--rounds N] [--cold] [--viewer VIEWER_EXE ...] [--idle SECONDS]
               [--homes returning,first] [--wm none,openbox]
               [--states start,movie,log,search-esc,search-ret,search-tile]

Several executables (comma-separated, each optionally labelled) are run interleaved, A B A B, on
each content set, so that a load that comes and goes on the machine falls on both alike. Each of
ours runs twice a round: with --Logging (LABEL+log; the log copies the whole catalogue, at
20,000 items some 100 ms of CPU) and without (LABEL, as a user starts it).

Each PRODUCT_FOLDER is a content set's "PlendoV<major>" folder (Run/ and updates/), used as the
common data folder's product folder, as run.sh does. Every start gets fresh settings, user data,
public and cache folders (see --homes).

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
per second over that many seconds, the program at rest, in each of ours' states (--states, all by
default): "start" as it settled, "movie" after Ctrl+M and two seconds of play (Ctrl+P twice),
"log" on the session log page (Alt+E), "search-esc" and "search-ret" after a search on the start
page ended by Escape or Return, "search-tile" after a search ended by Escape, Ctrl+A and a click on
the first animation's tile; each left to settle again (keys and clicks through xdotool).

--homes returning,first (both by default): a returning user's start comes after one start of the
same program in the same fresh folders (settled, then closed by SIGTERM); a first start has empty
folders. Both programs are measured both ways, each reported.

--wm none,openbox (with --idle both by default, else none): "none" runs on the bare display, where
no window is ever activated; a window manager is started on the display for the runs under it
(and ended after each, its root window property removed), which activates the window it maps, as a
desktop does. Mapped windows are then found inside the manager's frames.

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
    when the server maps it, not at the next poll. Under a reparenting window manager the root's
    child that is mapped is the manager's frame: the program's window is looked for inside it."""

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
        x.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                 ctypes.POINTER(ctypes.c_uint)]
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
        self.wm_check_atom = x.XInternAtom(self.dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
        # Queries from the bench's own thread go through a connection of their own: Xlib's
        # connections are not shared between threads here.
        self.query_dpy = x.XOpenDisplay(None)
        self.root = x.XDefaultRootWindow(self.dpy)
        self.lock = threading.Lock()
        self.mapped = {}
        threading.Thread(target=self._run, daemon=True).start()

    def _cardinal(self, dpy, window, atom, kind_atom):
        kind, fmt, count, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(dpy, window, atom, 0, 1, 0, kind_atom, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        value = None
        if data.value:
            if count.value == 1 and fmt.value == 32:
                value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            self.x.XFree(data)
        return value

    def _pid(self, window, depth=3):
        """The _NET_WM_PID of the window, or of the first window inside it that has one (a frame)."""
        pid = self._cardinal(self.dpy, window, self.pid_atom, self.XA_CARDINAL)
        if pid is not None or depth == 0:
            return pid
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return None
        windows = [ctypes.cast(children, ctypes.POINTER(ctypes.c_ulong))[i] for i in range(count.value)]
        if children.value:
            self.x.XFree(children)
        for child in windows:
            pid = self._pid(child, depth - 1)
            if pid is not None:
                return pid
        return None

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

    def window_manager(self):
        """Whether a window manager runs on the display: the root's _NET_SUPPORTING_WM_CHECK names a
        window that names itself (a manager that ended leaves the root's property behind)."""
        check = self._cardinal(self.query_dpy, self.root, self.wm_check_atom, 33)  # XA_WINDOW
        return check is not None and self._cardinal(self.query_dpy, check, self.wm_check_atom, 33) == check

    def forget_window_manager(self):
        """Removes the root's _NET_SUPPORTING_WM_CHECK that an ended window manager left (openbox
        does), so that neither the next run's programs nor the next bench on this display take it
        for a running one."""
        if self.window_manager():
            return
        self.x.XDeleteProperty(self.query_dpy, self.root, self.wm_check_atom)
        self.x.XSync(self.query_dpy, 0)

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


# What is done to ours before it is measured at rest, as (xdotool command, argument, pause in s):
# "start", nothing (its start page as it settled); "movie", Ctrl+M shows the main screen's movie,
# Ctrl+P plays it for two seconds and pauses it; "log", Alt+E shows the session log page;
# "search-esc" and "search-ret", Ctrl+F, "g" and Escape or Return on the start page (a search that
# ended); "search-tile", a search ended by Escape, then Ctrl+A (the animations page) and a click on
# its first tile (the main screen shows it).
STATE_KEYS = {
    "start": (),
    "movie": (("key", "ctrl+m", 1.5), ("key", "ctrl+p", 2.0), ("key", "ctrl+p", 0.5)),
    "log": (("key", "alt+e", 1.0),),
    "search-esc": (("key", "ctrl+f", 0.5), ("type", "g", 2.0), ("key", "Escape", 1.0)),
    "search-ret": (("key", "ctrl+f", 0.5), ("type", "g", 2.0), ("key", "Return", 1.0)),
    "search-tile": (("key", "ctrl+f", 0.5), ("type", "g", 2.0), ("key", "Escape", 1.0), ("key", "ctrl+a", 1.5),
                    ("click", (580, 70), 2.0)),
}


def bring_to(pid, state):
    """Puts ours in the state through its keys and clicks (xdotool); False when its window is not
    found. The keys go through the X server's keyboard to the window that has the focus, as a
    user's do (keys sent to a window by id can stay held down on the server)."""
    steps = STATE_KEYS[state]
    if not steps:
        return True
    windows = xdotool("search", "--onlyvisible", "--pid", str(pid), "--class", "Plendo").split()
    if not windows:
        return False
    w = windows[0]
    xdotool("windowfocus", "--sync", w)
    for command, argument, pause in steps:
        if command == "click":
            xdotool("mousemove", "--window", w, str(argument[0]), str(argument[1]), "click", "1")
        elif command == "type":
            xdotool("type", "--delay", "50", argument)
        else:
            xdotool(command, argument)
        time.sleep(pause)
    return True


class Program:
    """One measured line: a program (ours or the viewer), with or without --Logging, from a first
    start or as a returning user, under a window manager or none, and (at rest) in a state."""

    def __init__(self, label, exe, viewer, logging, home="returning", wm="none", state="start"):
        self.label, self.exe, self.viewer, self.logging = label, exe, viewer, logging
        self.home, self.wm, self.state = home, wm, state

    def name(self, idle):
        parts = [self.label, self.home[:5]]
        if idle:
            parts += [self.wm, self.state if not self.viewer else "-"]
        return " ".join(parts)


def start_window_manager(wm, watcher, env):
    """Starts the window manager on the display and waits until it manages; None for "none"."""
    if wm == "none":
        return None
    proc = subprocess.Popen([wm], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not watcher.window_manager():
        if proc.poll() is not None or time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            raise RuntimeError("the window manager %s did not start" % wm)
        time.sleep(0.02)
    return proc


def stop(proc):
    """Ends the process (SIGTERM, an orderly close); its exit status and resource use (None when
    it had ended before)."""
    if proc is None:
        return None, None
    if proc.poll() is not None:
        return proc.returncode, None
    proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    return status, usage


def wait_shown(proc, watcher, start, limit=60):
    """Waits until the process's first window is mapped; the time it was mapped, or None."""
    while time.monotonic() - start < limit and proc.poll() is None:
        mapped = watcher.first_map(proc.pid) if watcher else None
        if mapped is not None:
            return mapped
        time.sleep(0.01)
    return None


def one_start(program, product, watcher, idle=0, settle=True):
    """One start; returns a dict: "log"/"mapped" (ms to shown), "hwm" (peak MiB at shown), "peak"
    (MiB of the run), "cpu" (ms at shown), "settled" (ms, cpu ms, rss MiB, anon MiB, or None),
    "idle" (ms/s, wake-ups/s) with --idle.

    A first start has empty settings, user data, public and cache folders: ours asks its usage
    question, the viewer shows its welcome. A returning user's start comes after one start of the
    same program in the same folders, left to settle and closed (SIGTERM): each finds what it
    kept (settings, thumbnails, window place); ours has its usage question answered and the
    what's-new notes read, as its user did on that start."""
    exe, viewer, logging = program.exe, program.viewer, program.logging
    home = tempfile.mkdtemp(prefix="plendo-startup-")
    # The runtime folder on a tmpfs, as a desktop session's /run/user/<uid> is: the start-up lock
    # there is synced to its file system, which on a disk waits for the disk.
    run = tempfile.mkdtemp(prefix="plendo-startup-run-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    wm = None
    try:
        common = os.path.join(home, "common")
        os.makedirs(common)
        os.symlink(product, os.path.join(common, os.path.basename(product)))
        env = dict(os.environ)
        for d in ("config", "data", "cache", "public"):
            os.makedirs(os.path.join(home, d), mode=0o700)
        env.update(PLENDO_COMMON_DATA=common, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", PLENDO_PUBLIC_DIR=home + "/public", XDG_RUNTIME_DIR=run,
                   QT_QPA_PLATFORM=env.get("QT_QPA_PLATFORM", "xcb"), SDL_AUDIODRIVER="dummy")
        env.pop("PROGRAMDATA", None)
        wm = start_window_manager(program.wm, watcher, env)
        # The viewer opens the content set's picture folder; ours its catalogue, which holds them.
        if viewer:
            argv = [exe, os.path.join(product, "Run", "Pictures")]
        else:
            argv = [exe] + (["--Logging"] if logging else []) + ["--SuppressSplashScreen"]
        if program.home == "returning":
            if not viewer:
                os.makedirs(os.path.join(home, "config", "Plendo"))
                with open(os.path.join(home, "config", "Plendo", "Plendo.reg"), "w") as f:
                    f.write('Plendo Settings 1\n\n[Software\\Plendo\\Plendo]\n"SendUsage"="False"\n'
                            '"LastWhatsNew"="2999-12-31 23:59"\n')
            before = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_shown(before, watcher, time.monotonic()) is not None:
                Threads(before.pid).settle(time.monotonic())
            stop(before)
        # The returning user's first start wrote its log there too: only what this start adds counts.
        public = os.path.join(home, "public")
        kept = {f: os.path.getsize(os.path.join(public, f)) for f in os.listdir(public) if f.endswith(".log")}
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        result = {}
        hwm = None
        while time.monotonic() - start < 120:
            if logging and "log" not in result:
                for log in (f for f in os.listdir(public) if f.endswith(".log")):
                    with open(os.path.join(public, log), "rb") as f:
                        f.seek(kept.get(log, 0))
                        if SHOWN in f.read():
                            result["log"] = (time.monotonic() - start) * 1000
            if watcher and "mapped" not in result:
                mapped = watcher.first_map(proc.pid)
                if mapped is not None:
                    result["mapped"] = (mapped - start) * 1000
            # A first start of ours asks its usage question before the main window shows itself: its
            # first window (the question) is what the user sees.
            shown = "log" in result if logging and program.home == "returning" else "mapped" in result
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
                if not viewer and program.state != "start":
                    if not shutil.which("xdotool"):
                        raise RuntimeError("xdotool is needed to bring the program to the %s state" % program.state)
                    if not bring_to(proc.pid, program.state):
                        raise RuntimeError("%s: its window was not found for the %s state" % (exe, program.state))
                    threads.settle(time.monotonic())
                # At rest is after the work a program leaves for a moment after its start (ours
                # makes the player ready to draw a second after its start's movie opened): both
                # sides are measured once they have been quiet for two seconds.
                threads.settle(time.monotonic(), quiet=2.0, limit=60.0)
                result["idle"] = threads.idle(idle)
        status, usage = stop(proc)
        if "mapped" not in result and "log" not in result or hwm is None or usage is None:
            raise RuntimeError("%s: the window was not shown or it ended (exit status %d); log in %s" % (exe, status, public))
        result["hwm"] = hwm
        result["peak"] = usage.ru_maxrss // 1024
        return result
    finally:
        stop(wm)
        if wm is not None and watcher:
            watcher.forget_window_manager()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(run, ignore_errors=True)


def load():
    return " ".join("%.1f" % x for x in os.getloadavg())


def spread(values, fmt="%.0f"):
    """median (min-max)"""
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


def option(args, name, default):
    """The value of --name in args (removed from them), or default."""
    if name not in args:
        return default
    i = args.index(name)
    value = args[i + 1]
    del args[i:i + 2]
    return value


def main():
    args = sys.argv[1:]
    rounds = int(option(args, "--rounds", 5))
    idle = float(option(args, "--idle", 0))
    homes = option(args, "--homes", "returning,first").split(",")
    wms = option(args, "--wm", "none,openbox" if idle else "none").split(",")
    states = option(args, "--states", ",".join(STATE_KEYS)).split(",")
    for value, allowed in ((homes, ("returning", "first")), (states, STATE_KEYS)):
        if not set(value) <= set(allowed):
            sys.exit("not one of %s: %s" % (", ".join(allowed), ",".join(value)))
    for wm in wms:
        if wm != "none" and not shutil.which(wm):
            sys.exit("the window manager %s is not installed (scripts/install-deps.sh installs openbox)" % wm)
    modes = ["warm"]
    if "--cold" in args:
        args.remove("--cold")
        modes.append("cold")
    viewers = []
    while "--viewer" in args:
        viewers.append(option(args, "--viewer", None))
    if len(args) < 2:
        sys.exit(__doc__)
    programs = []
    # Each of ours runs from a copy of its own (under its own name, which its settings follow): a
    # start ends the other instances of the same program file, such as another bench's or test's.
    copies = tempfile.mkdtemp(prefix="plendo-startup-exe-")
    for n, part in enumerate(args[0].split(",")):
        label, path = part.split("=", 1) if "=" in part else ("exe%d" % (n + 1) if "," in args[0] else "plendo", part)
        os.makedirs(os.path.join(copies, str(n)))
        path = shutil.copy2(path, os.path.join(copies, str(n), os.path.basename(path)))
        for home in homes:
            for wm in wms:
                if not idle:
                    programs.append(Program(label + "+log", os.path.abspath(path), False, True, home, wm))
                # A first start waits on its usage question: it is measured at rest as it stands.
                for state in (states if idle and home == "returning" else ["start"]):
                    programs.append(Program(label, os.path.abspath(path), False, False, home, wm, state))
    for path in viewers:
        for home in homes:
            for wm in wms:
                programs.append(Program(os.path.basename(path), path, True, False, home, wm))
    sets = [a.split("=", 1) for a in args[1:]]
    try:
        watcher = MapWatcher() if os.environ.get("DISPLAY") else None
    except OSError as e:
        print("mapped windows not timed: %s" % e, file=sys.stderr)
        watcher = None
    if (viewers or wms != ["none"] or homes != ["first"]) and not watcher:
        sys.exit("a viewer, a window manager and a returning user's start need the display")
    if watcher and watcher.window_manager():
        sys.exit("a window manager already runs on this display: the bench starts its own (--wm)")
    libs = sorted({lib for p in programs for lib in libraries(p.exe)})
    width = max(len(p.name(idle)) for p in programs)
    print("%d rounds, programs interleaved; medians (min-max); ms from exec, CPU ms of all threads, MiB" % rounds)
    print("homes: returning = after one start in the same folders, first = empty folders")
    if idle:
        print("%-8s %-*s %-5s %22s %22s %24s" % ("set", width, "program", "cache", "settled ms", "idle CPU ms/s",
                                                  "idle wake-ups/s"))
    else:
        print("%-8s %-*s %-5s %-7s %22s %10s %10s %10s %22s %22s %18s %14s" % (
            "set", width, "program", "cache", "shown", "ms", "cpu@shown", "peak@shown", "peak run", "settled ms",
            "cpu@settled", "rss@settled", "anon@settled"))
    try:
        run_sets(sets, programs, modes, rounds, idle, watcher, libs, width)
    finally:
        shutil.rmtree(copies, ignore_errors=True)


def run_sets(sets, programs, modes, rounds, idle, watcher, libs, width):
    for name, product in sets:
        product = os.path.abspath(product)
        print("# %s: load average %s at the start" % (name, load()))
        for mode in modes:
            if mode == "warm":
                seen = set()
                for program in programs:
                    if program.exe not in seen:
                        seen.add(program.exe)
                        one_start(Program(program.label, program.exe, program.viewer, False, "first"),
                                  product, watcher, settle=False)
            results = {program: [] for program in programs}
            failed = {program: 0 for program in programs}
            for _ in range(rounds):
                for program in programs:
                    if mode == "cold":
                        drop_cache([program.exe] + libs + [product])
                    # A start that fails is reported and counted; the others go on.
                    try:
                        results[program].append(one_start(program, product, watcher, idle))
                    except RuntimeError as e:
                        print("%s %s: %s" % (name, program.name(idle), e), file=sys.stderr)
                        failed[program] += 1
            for program in programs:
                runs = results[program]
                label = program.name(idle)
                if not runs:
                    print("%-8s %-*s %-5s every start failed" % (name, width, label, mode))
                    continue
                settled = [r["settled"] for r in runs if r.get("settled")]
                never = len(runs) - len(settled)
                note = " (%d never)" % never if never else ""
                note += " (%d failed)" % failed[program] if failed[program] else ""
                if idle:
                    print("%-8s %-*s %-5s %22s %22s %24s" % (
                        name, width, label, mode, (spread([s[0] for s in settled]) if settled else "never") + note,
                        spread([r["idle"][0] for r in runs], "%.2f"), spread([r["idle"][1] for r in runs], "%.1f")))
                    continue
                for measure in ("log", "mapped"):
                    values = [r[measure] for r in runs if measure in r]
                    if not values:
                        continue
                    print("%-8s %-*s %-5s %-7s %22s %10.0f %10d %10d %22s %22s %18s %14s" % (
                        name, width, label, mode, measure, spread(values), statistics.median(r["cpu"] for r in runs),
                        max(r["hwm"] for r in runs), max(r["peak"] for r in runs),
                        (spread([s[0] for s in settled]) if settled else "never") + note,
                        spread([s[1] for s in settled]) if settled else "-",
                        spread([s[2] for s in settled]) if settled else "-",
                        spread([s[3] for s in settled]) if settled else "-"))
            sys.stdout.flush()
        print("# %s: load average %s at the end" % (name, load()))


if __name__ == "__main__":
    main()
