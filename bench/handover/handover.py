#!/usr/bin/env python3
"""Hand-over bench: a second start with -R hands its presentation to the running program.

    handover.py PLENDO_EXE PRODUCT_FOLDER SETTINGS_EXE [--rounds N]

Runs on the X server of $DISPLAY (run.sh starts an Xvfb of its own), with xdotool, xwininfo and
xmessage.

PRODUCT_FOLDER is the content set's "PlendoV<major>" folder (Run/ and updates/), used as the
common data folder's product folder, as ./run.sh does. The program runs in a temporary home (HOME,
and settings, user data, public, cache and runtime folders in it), whose settings SETTINGS_EXE has answered
the first-start questions in, so that no modal box comes up.

The first instance starts with --Logging --SuppressSplashScreen -D (the debug lines name the item
opened and the page shown). Its start-up is timed to the log line "FormShow - end" and to its
window mapped. An xmessage window stands for another program the user turned to.

Each round, the two presentations of the demo content in turn: the first instance is in one of
three states (round 1: its start page; then in turn: playing the presentation of the round before,
or paused in it with the play key, Ctrl+P), the other program's window takes the input focus, and
`Plendo -R <presentation>` is started and timed from its exec to its exit. Then the first
instance's log must show the hand-over ("Sideload: -R"), the presentation's first item opened
("OpenMovie: "), the movie page showing it (the last layout's "AdjustMainArea Go: Movies" followed
by "AdjustMainArea End", or that page already shown) and the presentation played: automatic play
opens the second item once the first has played its COUNT times (automatic play records no session
entries, so that is the log's sign of frames played), which must take COUNT times the movie's
length. Its main window must get the input focus: there is no window manager on the bare X server,
so "active" is the focus on the main window or on one of the native windows inside it (the program
gives the focus back to the widget that had it, and the player's picture makes that widget and its
parents native); the focus must still be there at the end of the round.
The log is polled every 2 ms, the focus every 20 ms; every time is from the second start's exec.

Only the processes this script started are ended; the temporary home is removed. The exit status
is 1 when a check failed.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The demo content's presentations (tools/make-demo/make-demo): the name, the first item with its
# COUNT and length in seconds, and the second item.
PRESENTATIONS = [("OpeningExercise", "GoodOpenNoMusclesSide", 2, 6, "WideOpenSide"),
                 ("ChewingRoutine", "ChewLeftSide", 3, 4, "ChewRightSide")]
GOAL_MS = 2000
# How long a round waits for the second start's end and the first instance's milestones.
CAP_S = 40
GO = "AdjustMainArea Go: "


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.strip()


def focused():
    return xdotool("getwindowfocus", "-f")


def inside(w, top):
    """True when window w is top or lies inside it."""
    for _ in range(32):
        if w == top:
            return True
        info = subprocess.run(["xwininfo", "-children", "-id", w], capture_output=True, text=True, timeout=30).stdout
        parent = re.search(r"Parent window id: (0x[0-9a-fA-F]+)", info)
        if not parent or int(parent.group(1), 16) == 0:
            return False
        w = str(int(parent.group(1), 16))
    return False


def wait_for(test, seconds, step=0.02):
    end = time.monotonic() + seconds
    while True:
        value = test()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Log:
    """The first instance's log, read on from an offset: the first log that was not in the folder
    when this object was made (right before the start), never the first or last by name."""

    def __init__(self, folder):
        self.folder = folder
        self.path = None
        self.before = set(self.names())

    def names(self):
        return [f for f in os.listdir(self.folder) if f.endswith(".log")] if os.path.isdir(self.folder) else []

    def find(self):
        if self.path is None:
            fresh = [os.path.join(self.folder, f) for f in self.names() if f not in self.before]
            if fresh:
                self.path = min(fresh, key=lambda p: os.stat(p).st_mtime_ns)
        return self.path

    def size(self):
        return os.path.getsize(self.find())

    def since(self, offset):
        if not self.find():
            return ""
        with open(self.path, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")


def opened(lines, item):
    """The index of the first line that opens the item, or -1."""
    for i, line in enumerate(lines):
        if "OpenMovie: " in line and item.lower() in line.lower():
            return i
    return -1


def last_page(text):
    """The page the text's last layout went to and whether that layout has ended; None for none."""
    at = text.rfind(GO)
    end = text.find("\n", at)
    if at < 0 or end < 0:
        return None
    return text[at + len(GO):end].strip(), "AdjustMainArea End" in text[end:]


def milestones(text, item, following, page_before):
    """The milestones reached in the log text since the second start (page_before: the page shown
    before it)."""
    reached = set()
    at = text.find("Sideload: -R")
    if at < 0:
        return reached
    reached.add("handed")
    lines = text[at:].split("\n")
    first = opened(lines, item)
    if first < 0:
        return reached
    reached.add("opened")
    if (last_page(text) or (page_before, True)) == ("Movies", True):
        reached.add("page")
    # Automatic play goes on to the next item once the first has played its count to the end.
    if opened(lines[first + 1:], following) >= 0:
        reached.add("next")
    return reached


MILESTONES = ("exit", "handed", "opened", "page", "active", "next")


def one_round(exe, env, log, window, other, name, item, following):
    """Times one second start: the times in ms of the milestones reached, and what went wrong."""
    xdotool("windowfocus", "--sync", other)
    if not wait_for(lambda: focused() == other, 10):
        raise RuntimeError("the other program's window did not take the focus (focus %s)" % focused())
    offset = log.size()
    page_before = (last_page(log.since(0)) or ("", True))[0]
    times = {}
    out = tempfile.TemporaryFile()
    start = time.monotonic()
    second = subprocess.Popen([exe, "-R", name], env=env, stdout=out, stderr=subprocess.STDOUT)
    exited = threading.Event()

    def waiter():
        second.wait()
        times["exit"] = (time.monotonic() - start) * 1000
        exited.set()

    threading.Thread(target=waiter, daemon=True).start()
    last_focus = 0.0
    while time.monotonic() - start < CAP_S and not all(k in times for k in MILESTONES):
        now = (time.monotonic() - start) * 1000
        for key in milestones(log.since(offset), item, following, page_before):
            times.setdefault(key, now)
        if exited.is_set() and "active" not in times and now - last_focus >= 20:
            last_focus = now
            if inside(focused(), window):
                times["active"] = (time.monotonic() - start) * 1000
        time.sleep(0.002)
    if not exited.is_set():
        second.kill()
        second.wait()
        exited.wait()
    problems = []
    if second.returncode != 0:
        out.seek(0)
        problems.append("the second start ended with %d: %s" % (second.returncode, out.read().decode("utf-8", "replace").strip()))
    missing = [k for k in MILESTONES if k not in times]
    if missing:
        problems.append("not reached within %d s: %s" % (CAP_S, ", ".join(missing)))
    elif not inside(focused(), window):
        problems.append("the focus went to window %s, outside the program's %s" % (focused(), window))
    return times, problems


def summary(label, values, goal=None):
    if not values:
        return "%-34s %8s" % (label, "none")
    line = "%-34s %8.0f %8.0f %8.0f" % (label, statistics.median(values), min(values), max(values))
    if goal is not None:
        over = sum(v > goal for v in values)
        line += "   goal %d ms: %s" % (goal, "met" if not over else "%d of %d over" % (over, len(values)))
    return line


def cell(times, key):
    return "%8.0f" % times[key] if key in times else "%8s" % "-"


def main():
    args = sys.argv[1:]
    rounds = 10
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 3:
        sys.exit(__doc__)
    exe, product, settings = (os.path.abspath(a) for a in args)
    home = tempfile.mkdtemp(prefix="plendo-handover-")
    first = other = None
    failed = False
    try:
        common = os.path.join(home, "common")
        os.makedirs(common)
        os.symlink(product, os.path.join(common, os.path.basename(product)))
        for d in ("config", "data", "cache", "public", "run"):
            os.makedirs(os.path.join(home, d), mode=0o700)
        env = dict(os.environ)
        env.update(HOME=home, PLENDO_COMMON_DATA=common, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", PLENDO_PUBLIC_DIR=home + "/public", XDG_RUNTIME_DIR=home + "/run",
                   QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy")
        env.pop("PROGRAMDATA", None)
        subprocess.run([settings], env=env, check=True, stdout=subprocess.DEVNULL)

        load_before = os.getloadavg()
        log = Log(home + "/public")
        start = time.monotonic()
        first = subprocess.Popen([exe, "--Logging", "--SuppressSplashScreen", "-D"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def shown():
            if first.poll() is not None:
                raise RuntimeError("the first instance ended (%d) before showing its window" % first.returncode)
            return log.find() and "FormShow - end" in log.since(0)

        if not wait_for(shown, 180, 0.002):
            raise RuntimeError("the first instance did not show its window")
        shown_ms = (time.monotonic() - start) * 1000

        def mapped():
            found = xdotool("search", "--all", "--onlyvisible", "--pid", str(first.pid), "--class", "Plendo").split()
            return found[0] if found else None

        window = wait_for(mapped, 60)
        if not window:
            raise RuntimeError("the first instance's window was not mapped")
        mapped_ms = (time.monotonic() - start) * 1000

        other = subprocess.Popen(["xmessage", "-geometry", "+700+500", "another program"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other_window = wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "Xmessage").split(), 30)
        if not other_window:
            raise RuntimeError("the other program's window did not come")
        other_window = other_window[0]

        print("first instance: shown (\"FormShow - end\") after %.0f ms, window mapped after %.0f ms" % (shown_ms, mapped_ms))
        print("%5s %-16s %-10s %8s %8s %8s %8s %8s %8s %10s" % ("round", "presentation", "first was", "exit", "handed",
                                                               "opened", "page", "active", "next", "first item"))
        results, wrong = [], []
        for r in range(rounds):
            name, item, count, seconds, following = PRESENTATIONS[r % len(PRESENTATIONS)]
            state = "start page" if r == 0 else "playing" if r % 2 else "paused"
            if state == "paused":
                xdotool("windowfocus", "--sync", window)
                xdotool("key", "--window", window, "ctrl+p")
                time.sleep(0.5)
            t, problems = one_round(exe, env, log, window, other_window, name, item, following)
            results.append(t)
            span = ""
            if "next" in t:
                # The first item's play: from its opening to the next item's, COUNT times its length.
                t["span"] = t["next"] - t["opened"]
                span = "%8.1f s" % (t["span"] / 1000)
                expected = count * seconds * 1000
                if not expected - 500 <= t["span"] < expected + seconds * 1000 - 500:
                    problems.append("%s played %.1f s, not %d x %d s" % (item, t["span"] / 1000, count, seconds))
            print("%5d %-16s %-10s %s %s" % (r + 1, name, state, " ".join(cell(t, k) for k in MILESTONES), span))
            for p in problems:
                wrong.append("round %d (%s, first %s): %s" % (r + 1, name, state, p))
                print("      ^ " + p)
            sys.stdout.flush()
        load_after = os.getloadavg()
        print()
        print("%-34s %8s %8s %8s   (ms from the second start's exec, %d rounds)" % ("", "median", "min", "max", rounds))
        print(summary("second start ended", [t["exit"] for t in results if "exit" in t], GOAL_MS))
        for key, label in (("handed", "first: \"Sideload: -R\" logged"), ("opened", "first: first item opened"),
                           ("page", "first: movie page shows it"), ("active", "first: its window has the focus"),
                           ("next", "first: second item opened")):
            print(summary(label, [t[key] for t in results if key in t]))
        print("load average (1, 5, 15 min): before %.1f %.1f %.1f, after %.1f %.1f %.1f; %d processors"
              % (load_before + load_after + (os.cpu_count(),)))
        if wrong:
            failed = True
            print("\n%d of %d rounds failed a check:" % (len({w.split(" (")[0] for w in wrong}), rounds))
            for w in wrong:
                print("  " + w)
        else:
            print("every round: exit status 0, the presentation played by the first instance for its count, "
                  "its window active")
    finally:
        for proc in (other, first):
            if proc is not None and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(60)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as e:
        sys.exit("handover.py: %s" % e)
