#!/usr/bin/env python3
"""A real click on a tile to the movie's first frame on screen, in the running program.

  click.py --exe PLENDO --demo DEMO_DIR --clickwatch CLICKWATCH [--clicks 20] [--shots DIR]

Starts the program on the demo content in a home of its own (fresh settings, data, cache and
public folders; the usage question answered), waits until its start has settled, and then, for
each click: Ctrl+A turns to the animations page, and once that page is drawn, clickwatch clicks a
tile with XTEST (as a mouse does) and reads the player's part of the screen back from the X server
as fast as it can until it stays the same for a second. The figure is the time from the click to
the first read that showed the picture the region settled on (the movie's first frame, paused):
the change lies between that read and the one before it, at most a read's time (1-3 ms) earlier.
The tiles are taken in turn (13 animations in the demo), so every click opens another movie.

With --playing N, N more clicks follow, each after the movie shown has played for a second with
loop on (Ctrl+L once, Ctrl+P before each): Ctrl+A turns to the animations page (which pauses the
movie, as the program does when the player goes out of sight) and the tile is clicked once that
page is drawn and the program rests, while the movie before still has its sound device open (it
closes after three seconds of pause). The figure is taken as above.
Needs an X server (run.sh starts Xvfb) and xdotool. Prints one line per click and a summary.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True).stdout.strip()


def wait(cond, seconds, every=0.01):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(every)
    return None


class Program:
    def __init__(self, exe, demo):
        self.home = tempfile.mkdtemp(prefix="plendo-click-")
        run = os.path.join(self.home, "run")
        for d in ("config/Plendo", "data", "cache", "public", "common", "run"):
            os.makedirs(os.path.join(self.home, d), mode=0o700)
        product = [p for p in os.listdir(demo) if p.startswith("PlendoV")][0]
        shutil.copytree(os.path.join(demo, product, "updates"), os.path.join(self.home, "common", product, "updates"))
        self.run_dir = os.path.join(demo, product, "Run")
        with open(os.path.join(self.home, "config", "Plendo", "Plendo.reg"), "w") as f:
            f.write('Plendo Settings 1\n\n[Software\\Plendo\\Plendo]\n"SendUsage"="False"\n'
                    '"LastWhatsNew"="2999-12-31 23:59"\n')
        env = dict(os.environ)
        env.update(PLENDO_COMMON_DATA=os.path.join(self.home, "common"), XDG_CONFIG_HOME=self.home + "/config",
                   XDG_DATA_HOME=self.home + "/data", XDG_CACHE_HOME=self.home + "/cache",
                   PLENDO_PUBLIC_DIR=self.home + "/public", XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="xcb")
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        env.pop("PROGRAMDATA", None)
        self.proc = subprocess.Popen([exe, "--Logging", "--SuppressSplashScreen", "-D", "-P", self.run_dir], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.public = os.path.join(self.home, "public")

    def log(self):
        for f in os.listdir(self.public):
            if f.endswith(".log"):
                with open(os.path.join(self.public, f), "rb") as h:
                    return h.read().decode("utf-8", "replace")
        return ""

    def window(self):
        ids = xdotool("search", "--all", "--onlyvisible", "--pid", self.proc.pid, "--class", "Plendo").split()
        return ids[0] if ids else None

    def rss_mib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) / 1024

    def settle(self, quiet=0.5, limit=60):
        """Until for `quiet` seconds the process used under 1 ms of CPU."""
        def cpu():
            with open("/proc/%d/stat" % self.proc.pid) as f:
                v = f.read().rsplit(")", 1)[1].split()
            return (int(v[11]) + int(v[12])) / os.sysconf("SC_CLK_TCK")
        end = time.monotonic() + limit
        last, since = cpu(), time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.05)
            now = cpu()
            if now - last > 0.001:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return True
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def geometry(window):
    v = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines() if "=" in line)
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--clickwatch", required=True)
    ap.add_argument("--clicks", type=int, default=20)
    ap.add_argument("--shots", default="")
    ap.add_argument("--tiles", default="", help="x,y;x,y... tile centres in window coordinates")
    ap.add_argument("--region", default="", help="x,y,w,h of the player in window coordinates")
    ap.add_argument("--viewer", default="", help="another viewer (qimgv) whose resident memory on a picture is the anchor")
    ap.add_argument("--playing", type=int, default=0, help="clicks after the movie before has played")
    a = ap.parse_args()
    p = Program(a.exe, a.demo)
    try:
        if not wait(lambda: "FormShow - end" in p.log() or p.proc.poll() is not None, 120) or p.proc.poll() is not None:
            raise SystemExit("click.py: the program did not show its window")
        w = wait(p.window, 60)
        if not w:
            raise SystemExit("click.py: no window")
        # The player makes its drawing ready a second after the start's movie (this program's
        # idle preparation): the clicks come after it, as a user's first click would.
        if not wait(lambda: "Player: made ready for drawing" in p.log(), 30):
            print("click.py: the player was not made ready before the first click", flush=True)
        p.settle()
        wx, wy, ww, wh = geometry(w)
        rss_before = p.rss_mib()
        tiles = [tuple(int(v) for v in t.split(",")) for t in a.tiles.split(";") if t]
        rx, ry, rw, rh = (int(v) for v in a.region.split(","))
        xdotool("windowfocus", "--sync", w)
        xdotool("key", "--window", w, "Tab")  # the focus off the search box
        def click(i, label):
            tx, ty = tiles[i % len(tiles)]
            at = len(p.log())
            xdotool("key", "--window", w, "ctrl+a")
            if not wait(lambda: "AdjustMainArea End" in p.log()[at:] and "Animations" in p.log()[at:], 30):
                raise SystemExit("click.py: the animations page did not come")
            p.settle(quiet=0.3)
            if a.shots and i == 0:
                subprocess.run(["import", "-window", "root", os.path.join(a.shots, "click_page.png")])
            at = len(p.log())
            r = subprocess.run([a.clickwatch] + [str(v) for v in (wx + tx, wy + ty, wx + rx, wy + ry, rw, rh, 10000, 1000)],
                               capture_output=True, text=True)
            out = json.loads(r.stdout)
            changes = out["changes"]
            if a.shots and i < 2:
                subprocess.run(["import", "-window", "root", os.path.join(a.shots, "click_shown_%d.png" % i)])
            clicked = re.findall(r"iDropClick: (\S+)", p.log()[at:])
            # The frame on screen: the first read whose picture is the settled one.
            first = next((c for c in changes if c["diff"] < 1.0), None)
            ms = first["at"] if first else float("nan")
            # Memory freed by the close goes back 300 ms after it (on a thread of its own): the
            # resident size is read once the process has been quiet for longer than that.
            p.settle(quiet=0.5)
            print("%s %2d %-40s %7.1f ms (change between %.1f and %.1f; %d changes, %d reads), resident %.0f MiB" % (
                label, i + 1, clicked[0] if clicked else "(no tile)", ms, first["before"] if first else 0, ms,
                len(changes), out["reads"], p.rss_mib()), flush=True)
            return ms

        def summary(label, results):
            ok = [r for r in results if r == r]
            return "%s %d: first %.1f ms, median %.1f ms (%.1f-%.1f), %d over 150 ms" % (
                label, len(ok), results[0], statistics.median(ok), min(ok), max(ok), sum(r > 150 for r in ok))

        results = []
        for i in range(a.clicks):
            results.append(click(i, "click"))
            if i == 0:
                rss_first = p.rss_mib()
        rss_after = p.rss_mib()
        print("%s; resident %.0f MiB before the first movie, %.0f after it, %.0f after the last" % (
            summary("clicks", results), rss_before, rss_first, rss_after))
        print("load %s" % " ".join("%.2f" % v for v in os.getloadavg()))
        if a.playing:
            xdotool("key", "--window", w, "ctrl+l")
            played = []
            for k in range(a.playing):
                at = len(p.log())
                xdotool("key", "--window", w, "ctrl+p")
                time.sleep(1.0)  # the movie plays for a second before the user goes to the page
                played.append(click(a.clicks + k, "after playing"))
            print(summary("clicks after playing", played))
            print("load %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    finally:
        p.stop()
    if a.viewer:
        print("%s on a picture: resident %.0f MiB" % (os.path.basename(a.viewer), viewer_rss(a.viewer, a.demo)))


def viewer_rss(exe, demo):
    """Another viewer's resident memory once it shows the demo's first picture and has settled."""
    product = [d for d in os.listdir(demo) if d.startswith("PlendoV")][0]
    pictures = os.path.join(demo, product, "Run", "Pictures")
    picture = os.path.join(pictures, sorted(os.listdir(pictures))[0])
    home = tempfile.mkdtemp(prefix="plendo-click-viewer-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache",
               XDG_DATA_HOME=home + "/data", QT_QPA_PLATFORM="xcb")
    proc = subprocess.Popen([exe, picture], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", proc.pid, "--name", "."), 60)
        v = Program.__new__(Program)
        v.proc = proc
        v.settle()
        return v.rss_mib()
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
