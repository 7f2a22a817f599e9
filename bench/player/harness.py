#!/usr/bin/env python3
"""Player benchmark: makes the fixtures, measures ffmpeg, ffplay and our player, writes report.md.

Run through run.sh, which builds the driver first. Everything here uses public tools only:
ffmpeg, ffplay (under xvfb-run, with a small preloaded probe that stamps presents and sound
onsets), gcc and the driver built from this folder.
"""
import argparse
import json
import os
import pickle
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FPS = 30
CLIP_SECONDS = 20
RATE = 48000
SIZES = {"720p": (1280, 720), "1080p": (1920, 1080)}
# The large-picture clip: 4096x2160, 8 s, one key frame in 250 (x264's default).
BIG_SIZE, BIG_DIMS, BIG_SECONDS = "4K", (4096, 2160), 8
GOPS = (25, 250)
PACING_SPEEDS = (0.5, 1.0, 2.0)
AV_SPEEDS = (0.25, 0.43, 0.49, 0.5, 0.5547, 0.7354, 1.0, 1.3873, 1.5, 2.0, 2.7846, 4.0)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def clip_path(work, size, gop):
    return os.path.join(work, f"clip_{size}_gop{gop}.mp4")


def make_fixture(path, size, gop, seconds=CLIP_SECONDS):
    """Test picture with a binary frame number (16 blocks, top left), a white frame at each whole
    second and a 50 ms 1 kHz beep starting at each whole second."""
    w, h = SIZES[size] if size in SIZES else BIG_DIMS
    video = (
        f"testsrc2=s={w}x{h}:r={FPS}:d={seconds},format=yuv420p,"
        f"drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n\\,{FPS})\\,0)'[base];"
        f"color=c=black:s=512x32:r={FPS}:d={seconds},format=yuv420p,"
        "geq=lum='if(mod(floor(N/pow(2\\,floor(X/32)))\\,2)\\,235\\,16)':cb=128:cr=128[bits];"
        "[base][bits]overlay=0:0:shortest=1"
    )
    audio = (f"aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.5*sin(2*PI*1000*t)\\,0)'"
             f":s={RATE}:d={seconds}:c=stereo")
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi",
         "-i", audio, "-c:v", "libx264", "-preset", "veryfast", "-g", str(gop), "-keyint_min", str(gop),
         "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest", path])


# The seek section's movies beyond the four clips: a phone's variable rate and Matroska.
EXTRA_SEEK_CLIPS = {
    # 30 fps with each picture up to 4 ms off its time and half a second missing after picture 100,
    # in a 90 kHz time base, one key frame in 250.
    ("720p VFR", 250): {"ext": "mp4", "rate": "30",
                        "after": "settb=1/90000,setpts='(N/30+if(gt(N\\,100)\\,0.5\\,0)+0.004*sin(N*1.7))/TB'",
                        "extra": ["-fps_mode", "vfr", "-enc_time_base:v", "1/90000", "-video_track_timescale", "90000"]},
    # 23.976 fps in Matroska's millisecond times, a key frame every 24 pictures.
    ("720p Matroska 23.976", 24): {"ext": "mkv", "rate": "24000/1001", "after": "null", "extra": []},
}


def extra_clip_path(work, key):
    name = key[0].replace(" ", "_").replace(".", "")
    return os.path.join(work, f"clip_{name}_gop{key[1]}.{EXTRA_SEEK_CLIPS[key]['ext']}")


def make_extra_clip(path, key, seconds=CLIP_SECONDS):
    """The clips' picture and number strip (no sound): the number drawn is the picture's place in
    display order, whatever its time."""
    spec = EXTRA_SEEK_CLIPS[key]
    w, h = SIZES["720p"]
    r = spec["rate"]
    graph = (f"testsrc2=s={w}x{h}:r={r}:d={seconds},format=yuv420p[base];"
             f"color=c=black:s=512x32:r={r}:d={seconds},format=yuv420p,"
             "geq=lum='if(mod(floor(N/pow(2\\,floor(X/32)))\\,2)\\,235\\,16)':cb=128:cr=128[bits];"
             f"[base][bits]overlay=0:0:shortest=1,{spec['after']}[v]")
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-filter_complex", graph, "-map", "[v]",
         "-c:v", "libx264", "-preset", "veryfast", "-g", str(key[1]), "-keyint_min", str(key[1]),
         "-sc_threshold", "0", "-pix_fmt", "yuv420p"] + spec["extra"] + [path])


def seek_clips(work, clips, log=lambda *s: print(*s, file=sys.stderr, flush=True)):
    """The four clips and the extra ones of the seek section (made when missing)."""
    out = dict(clips)
    for key in EXTRA_SEEK_CLIPS:
        p = extra_clip_path(work, key)
        if not os.path.exists(p):
            log("making", p)
            make_extra_clip(p, key)
        out[key] = p
    return out


def check_fixture(path):
    """Reads the clip back with ffmpeg: frame numbers in order, flashes on whole seconds, beep
    onsets on whole seconds. Returns the worst onset error in ms."""
    strip = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-vf", "crop=512:32:0:0,format=gray",
                 "-f", "rawvideo", "-"], encoding="latin-1").stdout.encode("latin-1")
    n = len(strip) // (512 * 32)
    for i in range(n):
        row = strip[i * 512 * 32 + 16 * 512:i * 512 * 32 + 17 * 512]
        number = sum(1 << b for b in range(16) if row[b * 32 + 16] > 128)
        if number != i:
            raise SystemExit(f"{path}: frame {i} reads as {number}")
    pcm = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-ac", "1", "-f", "s16le",
                          "-"], check=True, capture_output=True).stdout
    onsets = detect_onsets(pcm, RATE)
    errors = [abs(t - round(t)) * 1000 for t in onsets]
    if len(onsets) != CLIP_SECONDS:
        raise SystemExit(f"{path}: {len(onsets)} beeps found")
    return n, max(errors)


def detect_onsets(pcm, rate):
    """Sample times (s) where the sound rises above a quarter of full scale after 200 ms quiet;
    the same rule as the ffplay probe."""
    import array
    samples = array.array("h")
    samples.frombytes(pcm[:len(pcm) // 2 * 2])
    quiet = rate
    out = []
    for i, v in enumerate(samples):
        v = abs(v)
        if v > 8000:
            if quiet >= rate // 5:
                out.append(i / rate)
            quiet = 0
        elif v < 1000:
            quiet += 1
    return out


def pct(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    k = min(len(s) - 1, max(0, int(round(p / 100 * (len(s) - 1)))))
    return s[k]


# ---------------------------------------------------------------------------------------------
# ffmpeg reference

def ffmpeg_decode(path, threads, repeats, frames=FPS * CLIP_SECONDS):
    best = None
    for _ in range(repeats):
        r = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-threads", str(threads), "-benchmark", "-i", path,
                            "-an", "-f", "null", "-"], capture_output=True, text=True, check=True)
        m = re.search(r"bench: utime=([\d.]+)s stime=([\d.]+)s rtime=([\d.]+)s", r.stderr)
        cpu = float(m.group(1)) + float(m.group(2))
        if best is None or cpu < best[0]:
            best = (cpu, float(m.group(3)))
    return {"cpu_ms_per_frame": best[0] * 1000 / frames, "wall_s": best[1]}


# ---------------------------------------------------------------------------------------------
# ffplay under Xvfb

def atempo_chain(speed):
    parts = []
    left = speed
    while left < 0.5 or left > 2.0:
        f = 0.5 if left < 0.5 else 2.0
        parts.append(f)
        left /= f
    parts.append(left)
    return ",".join(f"atempo={p:.6f}" for p in parts)


def ffplay_run(probe, path, speed, seconds, log, rss=False):
    """Plays `seconds` of the clip at `speed`; returns the probe's lines and ffplay's peak RSS."""
    cmd = ["ffplay", "-hide_banner", "-loglevel", "error", "-autoexit", "-t", f"{seconds:.3f}"]
    if speed != 1.0:
        # ffplay's early frame drop compares the time stamp before the filters with the clock
        # after them: with setpts it would drop frames that are not late at all.
        cmd += ["-noframedrop", "-vf", f"setpts=PTS/{speed:.6f}", "-af", atempo_chain(speed)]
    cmd.append(path)
    timed = ["/usr/bin/time", "-f", "MAXRSS %M"] + cmd
    env = dict(os.environ, LD_PRELOAD=probe, FFPLAY_PROBE_LOG=log, SDL_AUDIODRIVER="dummy")
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -noreset"] + timed, env=env, capture_output=True,
                       text=True, timeout=seconds / speed + 60)
    m = re.search(r"MAXRSS (\d+)", r.stderr)
    with open(log) as f:
        lines = [l.split() for l in f]
    return lines, int(m.group(1)) if m else None


def presents(lines):
    """First present time (s) of each frame number, and the time each SDL_RenderPresent took."""
    first = {}
    inside = []
    pending = None
    for l in lines:
        if l[0] == "F":
            n, t = int(l[1]), int(l[2]) / 1e9
            pending = t
            if n >= 0 and n not in first:
                first[n] = t
        elif l[0] == "R" and pending is not None:
            inside.append(int(l[1]) / 1e9 - pending)
            pending = None
    return first, inside


def pacing(first, speed, skip_seconds=1.0):
    """Presented minus due, with the due times on the ideal grid of the clip at this speed,
    anchored at the median (ffplay does not say when it meant to show a frame)."""
    period = 1.0 / (FPS * speed)
    frames = sorted(first)
    if len(frames) < 10:
        return None
    t0 = first[frames[0]]
    frames = [n for n in frames if first[n] >= t0 + skip_seconds]
    if len(frames) < 10:
        return None
    anchor = statistics.median(first[n] - n * period for n in frames)
    d = [(first[n] - (anchor + n * period)) * 1000 for n in frames]
    expected = frames[-1] - frames[0] + 1
    return {"p50": pct([abs(x) for x in d], 50), "p99": pct([abs(x) for x in d], 99), "max": max(abs(x) for x in d),
            "shown": len(frames), "dropped": expected - len(frames)}


def av_offsets(lines, first, speed):
    """Sound onset minus flash present (ms) for each flash shown: negative means the sound came
    first. Each flash is paired with the nearest onset less than 0.45 s of movie time away (the
    beeps are 1 s apart); a flash without one (the sound ended first) is left out."""
    onsets = [int(l[1]) / 1e9 for l in lines if l[0] == "A"]
    out = []
    for n, t in sorted(first.items()):
        if n % FPS or not onsets:
            continue
        a = min(onsets, key=lambda x: abs(x - t))
        if abs(a - t) < 0.45 / speed:
            out.append((a - t) * 1000)
    return out


# ---------------------------------------------------------------------------------------------
# driver

def driver(exe, *args, display=False, timeout=600):
    cmd = [exe] + [str(a) for a in args]
    env = None
    if display:
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -noreset"] + cmd
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="xcb")
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env)
    line = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else "{}"
    # printf writes "nan" for figures of empty sets.
    out = json.loads(re.sub(r"-?\bnan\b", "NaN", line))
    out["rc"] = r.returncode
    return out


def measure_seeks(a, R, clips, log=lambda *s: print(*s, file=sys.stderr, flush=True)):
    """Every set-up warm (the last frame of the clip sought first, in the same process) and timed
    with the process's CPU time too; the set-ups take turns in each repeat (A B C D A B C D), so
    that a load that comes and goes falls on all alike."""
    R["seek"], R["seek_runs"] = {}, {}
    R["seek_load"] = [LoadAverage()]
    # The player with a seek decoder of each of these thread counts beside its own choice.
    counts = [int(t) for t in a.seek_threads.split(",") if t] if a.seek_threads else []
    R["seek_counts"] = counts
    setups = ("player", "player1", "ffmpeg1", "ffmpeg", "ffmpegN") + tuple(f"player@{t}" for t in counts)
    for key, p in seek_clips(a.work, clips, log).items():
        size, gop = key
        # The key frame after the first GOP, and the frame just before the key frame after it.
        for label, frame in (("key", gop), ("worst", 2 * gop - 1)):
            log("seek", key, label)
            runs = {name: [] for name in setups}
            for _ in range(a.repeats):
                runs["player"].append(driver(a.driver, "seek", p, frame))
                runs["player1"].append(driver(a.driver, "seek", p, frame, 1))
                runs["ffmpeg1"].append(driver(a.driver, "rawseek", p, frame, 1))
                runs["ffmpeg"].append(driver(a.driver, "rawseek", p, frame, 0))
                # The thread count the player's seek decoder has, offered to FFmpeg too.
                runs["ffmpegN"].append(driver(a.driver, "rawseek", p, frame, runs["player"][-1].get("threads", 0)))
                for t in counts:
                    runs[f"player@{t}"].append(driver(a.driver, "seek", p, frame, t))
            R["seek_runs"][(size, gop, label)] = runs
            R["seek_threads"] = runs["player"][0].get("threads")
    R["seek_load"].append(LoadAverage())


def seek_section(R):
    L = []
    w = L.append
    w("## 4. Seeking")
    w("")
    w("Every set-up warm: in the same process the last frame of the clip is sought first, so that the")
    w("decoders' threads, pools and buffers are up as in a movie being watched (a cold FFmpeg with automatic")
    w("threads spends most of its first seek starting them). Player: the movie is opened, its decoder fills")
    w("a 24 MiB picture cache from the start, the last frame is asked for, and once the decoder rests (and the")
    w("pictures' times are read) the driver asks for the frame as the video thread does and times the wait until")
    w("it is cached; with the movie's default decoders (one thread, plus a seek decoder on the thread count")
    w(f"the movie chooses at the open; {R.get('seek_threads', '?')} in the last run) and with one thread alone. FFmpeg")
    w("alone: seek to the key frame at or before the frame's picture time (the n-th of the file's packet times in")
    w("display order) and decode until it comes out, leaving out the pictures nothing refers to until the first")
    w("packet at or past it (the player's own rule on the way to a distant picture), with 1, automatic and the")
    w("player's seek-decoder count of decoder threads. The set-ups take turns in each repeat. Every run checks the")
    w("picture it timed: its time is the frame's and the number drawn on it is the frame's (right: runs with the")
    w("right picture, player / every FFmpeg set-up); a wrong picture is a failure, and no ratio is given for it.")
    w("Wall ms: median (min-max) of the right runs; CPU: the process's user + system time over the timed seek")
    w("(every thread), median; decoder: the one the player's default set-up reached the frame on; pictures: those")
    w("decoded until the frame came, player / FFmpeg one thread; ratio: the player's median over the fastest FFmpeg")
    w("set-up's (the fair anchor).")
    load = R.get("seek_load")
    if load:
        w(f"Load average at the start and the end: {load[0]} / {load[-1]} (on a loaded machine wall times are")
        w("mostly waiting for a CPU, threads suffer most; the CPU columns show the work).")
    w("")
    n = R.get("seek_threads", "N")
    w("| clip | target | decoder | pictures | right | player ms | player CPU ms | player 1 thread ms | FFmpeg 1 thread ms | "
      f"FFmpeg 1 CPU ms | FFmpeg auto ms | FFmpeg auto CPU ms | FFmpeg {n} threads ms | ratio |")
    w("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    right = lambda rs: [r for r in rs if r.get("right")]
    med = lambda rs, k: statistics.median(r[k] for r in right(rs)) * 1000 if right(rs) else float("nan")
    span = lambda rs: (f"{med(rs, 'wall_s'):.0f} ({min(r['wall_s'] for r in right(rs)) * 1000:.0f}-"
                       f"{max(r['wall_s'] for r in right(rs)) * 1000:.0f})") if right(rs) else "—"
    verdicts = []
    counts = R.get("seek_counts", [])
    threads_rows = []
    for (size, gop, label), runs in R.get("seek_runs", {}).items():
        frame = gop if label == "key" else 2 * gop - 1
        dec = "seek (threads)" if any(r.get("seek_decoder") for r in runs["player"]) else "one thread"
        anchors = [k for k in ("ffmpeg1", "ffmpeg", "ffmpegN") if right(runs.get(k, []))]
        faster = min(med(runs[k], "wall_s") for k in anchors) if anchors else float("nan")
        wrong = len(runs["player"]) - len(right(runs["player"]))
        ratio = med(runs["player"], "wall_s") / faster if faster > 0 and not wrong else float("nan")
        ok = f"{len(right(runs['player']))}/{len(runs['player'])} / " + \
             f"{sum(len(right(runs[k])) for k in ('ffmpeg1', 'ffmpeg', 'ffmpegN') if runs.get(k))}/" + \
             f"{sum(len(runs[k]) for k in ('ffmpeg1', 'ffmpeg', 'ffmpegN') if runs.get(k))}"
        pics = f"{statistics.median(r.get('decoded', 0) for r in runs['player']):.0f} / " \
               f"{statistics.median(r.get('decoded', 0) for r in runs['ffmpeg1']):.0f}"
        nthreads = span(runs["ffmpegN"]) if runs.get("ffmpegN") else "—"
        shown = "WRONG picture" if wrong else f"{ratio:.2f}"
        w(f"| {size} GOP {gop} | {label} frame ({frame}) | {dec} | {pics} | {ok} | {span(runs['player'])} | "
          f"{med(runs['player'], 'cpu_s'):.0f} | {span(runs['player1'])} | {span(runs['ffmpeg1'])} | "
          f"{med(runs['ffmpeg1'], 'cpu_s'):.0f} | {span(runs['ffmpeg'])} | {med(runs['ffmpeg'], 'cpu_s'):.0f} | "
          f"{nthreads} | {shown} |")
        if label == "worst":
            met = not wrong and ratio <= 1.1
            verdicts.append(f"{size} GOP {gop} {shown} ({'met' if met else 'MISSED'})")
        if (size, gop, label) == ("720p", 250, "worst"):
            t = med(runs["player"], "wall_s")
            verdicts.append(f"720p GOP 250 worst frame {t:.0f} ms ({'met' if t <= 250 else 'MISSED'})")
        if counts:
            cells = [span(runs[f"player@{t}"]) if runs.get(f"player@{t}") else "—" for t in counts]
            wrongs = sum(len(runs[f"player@{t}"]) - len(right(runs[f"player@{t}"])) for t in counts if runs.get(f"player@{t}"))
            threads_rows.append(f"| {size} GOP {gop} | {label} frame ({frame}) | {span(runs['player1'])} | "
                                + " | ".join(cells) + f" | {span(runs['player'])} ({runs['player'][-1].get('threads', '?')}) | "
                                f"{wrongs} |")
    w("")
    w("Goals: the worst frame within 1.1 × the faster FFmpeg set-up, with the right picture, on every clip; the")
    w("worst frame of 720p GOP 250 within 250 ms at a load up to 8 on 8 cores. This run: " + "; ".join(verdicts) + ".")
    w("")
    if threads_rows:
        w("The player's seek decoder on fixed thread counts, the same runs (wall ms, median (min-max) of the right")
        w("runs), beside its own choice at the machine's load (the count it took in brackets):")
        w("")
        w("| clip | target | 1 thread | " + " | ".join(f"{t} threads" for t in counts) + " | its choice | wrong pictures |")
        w("|---|---|---|" + "---|" * len(counts) + "---|---|")
        L.extend(threads_rows)
        w("")
    return L


def decode_section(R):
    L = []
    w = L.append
    w("## 5. Decode CPU per frame")
    w("")
    w("ffmpeg: `ffmpeg -threads 1 -benchmark -i CLIP -an -f null -` (user + system time ÷ 600 frames).")
    w("Player, unbounded: the movie decodes the whole clip into its picture cache (every picture kept).")
    w("Player, playing: the driver takes every frame in order as the video thread does (waits on")
    w("VTTrigger, wakes the decoder below its low-water mark, isPlaying set) with a 64 MiB picture cache and")
    w("the movie's default decoders (one thread while playing, see section 4); process CPU ÷ frames.")
    w("")
    w("| clip | ffmpeg 1 thread ms/frame | ffmpeg auto threads ms/frame | player playing ms/frame | ratio | player unbounded ms/frame | ratio |")
    w("|---|---|---|---|---|---|---|")
    for key in R["ffmpeg"]:
        f1 = R["ffmpeg"][key][1]["cpu_ms_per_frame"]
        fa = R["ffmpeg"][key][0]["cpu_ms_per_frame"]
        pl = R["play"][key].get("cpu_ms_per_frame")
        de = R["decode"][key].get("cpu_ms_per_frame")
        w(f"| {key[0]} GOP {key[1]} | {f1:.2f} | {fa:.2f} | {fmt(pl)} | {fmt(pl / f1 if pl else None)} | {fmt(de)} | "
          f"{fmt(de / f1 if de else None)} |")
    w("")
    w("Goal: at most 1.2 × ffmpeg's single-thread figure.")
    w("")
    return L


def memory_section(R):
    L = []
    w = L.append
    w("## 6. Peak resident memory against the cache limit")
    w("")
    w("Peak resident set (VmHWM) minus the resident set before the open, while every frame is taken in order.")
    w("")
    w("| clip | picture cache limit MiB | most picture bytes held MiB | peak − baseline MiB | frames missing |")
    w("|---|---|---|---|---|")
    for key, r in R["play"].items():
        if "hwm_kib" not in r:
            continue
        name = f"{key[0]} GOP {key[1]}" if key[1] != "limit256" else f"{key[0]} GOP 25"
        w(f"| {name} | {r['picture_limit'] / 2**20:.0f} | {r['max_picture_bytes'] / 2**20:.1f} | "
          f"{(r['hwm_kib'] - r['rss0_kib']) / 1024:.0f} | {r['missing']} |")
    for key, r in R["decode"].items():
        w(f"| {key[0]} GOP {key[1]}, unbounded (whole clip cached) | default share | — | "
          f"{(r['hwm_kib'] - r['rss0_kib']) / 1024:.0f} | — |")
    if R.get("ffplay_rss"):
        w("")
        w("ffplay's whole-process peak (`/usr/bin/time -f %M`, 1× run under Xvfb): " +
          ", ".join(f"{k} {v / 1024:.0f} MiB" for k, v in R["ffplay_rss"].items() if v) + ".")
    w("")
    return L


def measure_decode(a, R, clips, log=lambda *s: print(*s, file=sys.stderr, flush=True)):
    for key, p in clips.items():
        log("ffmpeg", key)
        R["ffmpeg"][key] = {t: ffmpeg_decode(p, t, a.repeats) for t in (1, 0)}
        runs = [driver(a.driver, "decode", p) for _ in range(a.repeats)]
        R["decode"][key] = min(runs, key=lambda r: r.get("cpu_ms_per_frame", 1e9))
        runs = [driver(a.driver, "play", p, 64) for _ in range(a.repeats)]
        R["play"][key] = min(runs, key=lambda r: r.get("cpu_ms_per_frame", 1e9))
    for size in SIZES:
        R["play"][(size, "limit256")] = driver(a.driver, "play", clips[(size, 25)], 256)


def big_clip(work):
    return os.path.join(work, f"clip_{BIG_SIZE}_gop250.mp4")


def measure_big(a, R, log=lambda *s: print(*s, file=sys.stderr, flush=True)):
    p = big_clip(a.work)
    if not os.path.exists(p):
        log("making", p)
        make_fixture(p, BIG_SIZE, 250, BIG_SECONDS)
    R["big"] = {"ffmpeg": {t: ffmpeg_decode(p, t, a.repeats, FPS * BIG_SECONDS) for t in (1, 0)}, "pace": {}}
    # Decode CPU as playing takes the pictures (every one in order, the default cache share).
    log("player 4K decode CPU")
    R["big"]["play"] = driver(a.driver, "play", p, 0)
    R["big"]["load"] = " ".join(f"{x:.1f}" for x in os.getloadavg())
    for speed in (1.0, 2.0):
        log("player 4K", speed)
        R["big"]["pace"][speed] = driver(a.driver, "pace", p, speed, (BIG_SECONDS - 0.5) / speed, display=True)


def big_section(R):
    L = []
    w = L.append
    w(f"## 7. Large pictures ({BIG_DIMS[0]}x{BIG_DIMS[1]})")
    w("")
    w(f"A {BIG_SECONDS} s clip made as the others at {BIG_DIMS[0]}x{BIG_DIMS[1]}, {FPS} fps, one key frame in 250,")
    w("played from the start in the 1280×720 window as in section 1 (the first 0.5 s left out). Due = the")
    w("pictures whose time fell in the time played; shown = pictures presented. A/V = sound onset minus")
    w("flash presentation as in section 2 (real-time device).")
    w("")
    ff = R["big"]["ffmpeg"]
    w(f"ffmpeg decodes it at {1000 / ff[1]['cpu_ms_per_frame']:.0f} pictures per CPU second on 1 thread "
      f"({ff[1]['cpu_ms_per_frame']:.1f} ms/frame), in {ff[0]['wall_s']:.2f} s of wall time on automatic threads "
      f"({ff[0]['cpu_ms_per_frame']:.1f} ms/frame of CPU).")
    pl = R["big"].get("play")
    if pl and "cpu_ms_per_frame" in pl:
        w(f"The player taking every picture in order as playing does (default cache share): "
          f"{pl['cpu_ms_per_frame']:.1f} ms of CPU per picture, {pl['wall_s']:.2f} s of wall time, "
          f"{pl['frames'] - pl['missing']} of {pl['frames']} pictures, peak picture memory "
          f"{pl['max_picture_bytes'] / 2**20:.0f} MiB.")
    w(f"Load average while measured: {R['big'].get('load', '?')}.")
    w("")
    w("| speed | due | shown | shown % | late p50 ms | late p99 ms | A/V flashes | A/V median ms | min ms | max ms |")
    w("|---|---|---|---|---|---|---|---|---|---|")
    for speed, r in R["big"]["pace"].items():
        if "late_ms" not in r:
            w(f"| {speed} | failed (rc {r.get('rc')}) | | | | | | | | |")
            continue
        due = round(r["played_s"] * FPS * speed)
        l, v = r["late_ms"], r["av_ms"]
        w(f"| {speed} | {due} | {r['shown']} | {100 * r['shown'] / max(due, 1):.0f} | {l['p50']:.2f} | {l['p99']:.2f} | "
          f"{v['n']} | {fmt(v['p50'], 1)} | {fmt(v['min'], 1)} | {fmt(v['max'], 1)} |")
    w("")
    w("Goal: at 1× every picture shown and the sound in sync on an 8-core machine.")
    w("")
    return L


def replace_in_report(path, sections):
    """Rewrites the given sections (heading -> lines) of the report as it stands, and its notes
    from report-notes.md; the other sections keep their figures."""
    with open(path) as f:
        text = f.read()
    for heading, lines in sections.items():
        if heading not in text:
            at = text.index("## What is measured")
            text = text[:at] + heading + "\n\n" + text[at:]
        start = text.index(heading)
        end = text.index("\n## ", start) + 1
        old = text[start:end]
        # ffplay's peak is measured with the ffplay sections: kept as it stands.
        keep = [l for l in old.splitlines() if l.startswith("ffplay's whole-process peak")]
        if keep and not any(l.startswith("ffplay's whole-process peak") for l in lines):
            lines = lines[:-1] + ["", keep[0], ""] if lines and lines[-1] == "" else lines + ["", keep[0], ""]
        text = text[:start] + "\n".join(lines) + "\n" + text[end:]
    notes = text.index("## What is measured")
    with open(os.path.join(HERE, "report-notes.md")) as f:
        text = text[:notes] + f.read().rstrip() + "\n"
    with open(path, "w") as f:
        f.write(text)
    mark_redone(path, sections)


def WrittenOn(path):
    """The date in the header of the report as it stands (None without one)."""
    try:
        with open(path) as f:
            m = re.search(r"Written by `bench/player/run.sh` on ([^.;]*)", f.read())
        return m.group(1) if m else None
    except OSError:
        return None


def Now():
    return time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())


def Redone(sections):
    """Which sections (by heading) were measured again, when, and the load then."""
    return ", ".join(sorted(h.split()[1].rstrip(".") for h in sections)), Now(), LoadAverage()


def AgainText(redone):
    return f"; sections {redone[0]} measured again on {redone[1]} (load average then {redone[2]})" if redone else ""


def mark_redone(path, sections):
    """The header tells which sections are newer than the rest."""
    if not sections:
        return
    with open(path) as f:
        text = f.read()
    again = AgainText(Redone(sections))
    text = re.sub(r"(Written by `bench/player/run.sh` on [^.;]*)[^\n]*\n",
                  lambda m: f"{m.group(1)}{again}.\n", text, count=1)
    with open(path, "w") as f:
        f.write(text)


def measure_player(a, R, clips, log=lambda *s: print(*s, file=sys.stderr, flush=True)):
    # The whole player, in a window under Xvfb.
    for size in SIZES:
        for speed in PACING_SPEEDS:
            log("player pacing", size, speed)
            R["pace"][(size, speed)] = driver(a.driver, "pace", clips[(size, 25)], speed, 8, display=True)
    for speed in AV_SPEEDS:
        log("player A/V", speed)
        seconds = min(CLIP_SECONDS / speed - 0.5, max(6.0, 4.0 / speed))
        R["av"][speed] = driver(a.driver, "av", clips[("720p", 25)], speed, seconds, display=True)
    for size in SIZES:
        for cache in (0, 16):
            log("player stepping", size, cache)
            R["step"][(size, cache)] = driver(a.driver, "step", clips[(size, 250)], 300, 15, cache, display=True)
    log("player A/V after speed changes and looping", a.loop_seconds, "s")
    R["avlong"] = driver(a.driver, "avlong", clips[("720p", 25)], 20, a.loop_seconds, display=True,
                         timeout=a.loop_seconds + 300)



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--report", default=os.path.join(HERE, "report.md"))
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--no-ffplay", action="store_true")
    ap.add_argument("--report-only", action="store_true", help="rewrite the report from the last results")
    ap.add_argument("--redo-av", action="store_true", help="measure the player's A/V speeds again, keep the rest")
    ap.add_argument("--redo-seek", action="store_true", help="measure the seeks again, keep the rest")
    ap.add_argument("--seek-threads", default="",
                    help="also seek with the player's seek decoder on these thread counts (e.g. 4,7,9)")
    ap.add_argument("--redo-decode", action="store_true",
                    help="measure decode CPU and memory (sections 5 and 6) again, keep the rest")
    ap.add_argument("--redo-player", action="store_true", help="measure the player in its window again, keep the rest")
    ap.add_argument("--redo-4k", action="store_true", help="measure the large-picture section (7) again, keep the rest")
    ap.add_argument("--loop-seconds", type=float, default=60,
                    help="looping time of the long A/V run (600 for the 10-minute figure)")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    log = lambda *s: print(*s, file=sys.stderr, flush=True)

    saved = os.path.join(a.work, "results.pickle")
    if a.report_only and not os.path.exists(saved):
        # Only sections were measured here: the notes are brought up to date in place.
        replace_in_report(a.report, {})
        return
    if a.report_only:
        with open(saved, "rb") as f:
            R, fixture = pickle.load(f)
        write_report(a.report, R, fixture)
        return

    if a.redo_av:
        with open(saved, "rb") as f:
            R, fixture = pickle.load(f)
        for speed in AV_SPEEDS:
            log("player A/V", speed)
            seconds = min(CLIP_SECONDS / speed - 0.5, max(6.0, 4.0 / speed))
            R["av"][speed] = driver(a.driver, "av", clip_path(a.work, "720p", 25), speed, seconds, display=True)
        with open(saved, "wb") as f:
            pickle.dump((R, fixture), f)
        write_report(a.report, R, fixture)
        return

    if a.redo_4k:
        R = {}
        if os.path.exists(saved):
            with open(saved, "rb") as f:
                R, fixture = pickle.load(f)
        measure_big(a, R)
        if os.path.exists(saved):
            with open(saved, "wb") as f:
                pickle.dump((R, fixture), f)
        replace_in_report(a.report, {big_section(R)[0]: big_section(R)})
        if not (a.redo_seek or a.redo_decode):
            return

    if a.redo_seek or a.redo_decode:
        # Seeks and/or decode figures alone: into the saved results when there are any, else
        # into those sections of the report as it stands.
        clips = {}
        for size in SIZES:
            for gop in GOPS:
                clips[(size, gop)] = clip_path(a.work, size, gop)
                if not os.path.exists(clips[(size, gop)]):
                    log("making", clips[(size, gop)])
                    make_fixture(clips[(size, gop)], size, gop)
        if os.path.exists(saved):
            with open(saved, "rb") as f:
                R, fixture = pickle.load(f)
        else:
            R, fixture = {"seek": {}, "ffmpeg": {}, "decode": {}, "play": {}}, None
        if a.redo_decode:
            measure_decode(a, R, clips)
        if a.redo_seek:
            measure_seeks(a, R, clips)
        sections = {}
        if a.redo_decode:
            sections["## 5. Decode CPU per frame"] = decode_section(R)
            sections["## 6. Peak resident memory against the cache limit"] = memory_section(R)
        if a.redo_seek:
            sections["## 4. Seeking"] = seek_section(R)
        if fixture is not None:
            # The other sections keep the figures, the date and the load of the run they came from.
            R.setdefault("written", WrittenOn(a.report))
            R["redone"] = Redone(sections)
            with open(saved, "wb") as f:
                pickle.dump((R, fixture), f)
            write_report(a.report, R, fixture)
            return
        replace_in_report(a.report, sections)
        return

    if a.redo_player:
        with open(saved, "rb") as f:
            R, fixture = pickle.load(f)
        measure_player(a, R, {(size, gop): clip_path(a.work, size, gop) for size in SIZES for gop in GOPS})
        R["load"] = LoadAverage()
        with open(saved, "wb") as f:
            pickle.dump((R, fixture), f)
        write_report(a.report, R, fixture)
        return

    clips = {}
    for size in SIZES:
        for gop in GOPS:
            p = clip_path(a.work, size, gop)
            if not os.path.exists(p):
                log("making", p)
                make_fixture(p, size, gop)
            clips[(size, gop)] = p
    fixture = {}
    for key, p in clips.items():
        fixture[key] = check_fixture(p)

    R = {"ffmpeg": {}, "decode": {}, "play": {}, "seek": {}, "ffplay_pacing": {}, "ffplay_av": {},
         "ffplay_rss": {}, "pace": {}, "av": {}, "step": {}, "avlong": None}
    measure_decode(a, R, clips)
    measure_seeks(a, R, clips)

    measure_player(a, R, clips)
    measure_big(a, R)

    if not a.no_ffplay:
        probe = os.path.join(a.work, "ffplay_probe.so")
        run(["gcc", "-O2", "-shared", "-fPIC", "-Wall", "-Wextra", "-o", probe, os.path.join(HERE, "ffplay_probe.c"),
             *run(["pkg-config", "--cflags", "sdl2"]).stdout.split(), "-ldl"])
        plog = os.path.join(a.work, "ffplay_probe.log")
        for size in SIZES:
            for speed in PACING_SPEEDS:
                log("ffplay pacing", size, speed)
                lines, rss = ffplay_run(probe, clips[(size, 25)], speed, min(CLIP_SECONDS, 8 * speed), plog)
                first, inside = presents(lines)
                r = pacing(first, speed)
                if r:
                    r["present_call_p50"] = pct(inside, 50) * 1000
                    r["present_call_p99"] = pct(inside, 99) * 1000
                R["ffplay_pacing"][(size, speed)] = r
                if speed == 1.0:
                    R["ffplay_rss"][size] = rss
        for speed in AV_SPEEDS:
            log("ffplay A/V", speed)
            lines, _ = ffplay_run(probe, clips[("720p", 25)], speed, min(CLIP_SECONDS, max(4.0, 6 * speed)), plog)
            first, _ = presents(lines)
            R["ffplay_av"][speed] = av_offsets(lines, first, speed)

    R["load"] = LoadAverage()
    R["written"] = Now()
    with open(saved, "wb") as f:
        pickle.dump((R, fixture), f)
    write_report(a.report, R, fixture)
    log("wrote", a.report)


def LoadAverage():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def fmt(v, d=2):
    return "n/a" if v is None else f"{v:.{d}f}"


def write_report(path, R, fixture):
    cores = os.cpu_count()
    load = R.get("load") or LoadAverage()
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    ffv = " ".join(run(["ffmpeg", "-hide_banner", "-version"]).stdout.split()[:3])
    L = []
    w = L.append
    w("# Player benchmark")
    w("")
    w(f"Written by `bench/player/run.sh` on {R.get('written') or Now()}{AgainText(R.get('redone'))}.")
    w(f"Machine: {cores} cores ({cpu}); load average after the measurements {load} (the machine is shared: wall")
    w(f"times are noisy, CPU times less so). {ffv}. Decode and seek figures are the best (CPU) or the median")
    w("(times) of the runs made (--repeats); the player in a window and ffplay are one run each. The tests")
    w("never assert timings.")
    w("")
    w(f"Fixtures (made by the harness with `ffmpeg`): {CLIP_SECONDS} s at {FPS} fps, H.264 (libx264 veryfast,")
    w("yuv420p) with AAC stereo 48 kHz; `testsrc2` picture, a 16-bit binary frame number in the top left,")
    w("an all-white frame at every whole second and a 50 ms 1 kHz beep starting at every whole second.")
    w("Read back with ffmpeg before measuring: every frame number in order; beep onsets off the whole second by")
    w("at most " + ", ".join(f"{k[0]} GOP {k[1]}: {v[1]:.2f} ms" for k, v in fixture.items()) + ".")
    w("")
    L.extend(decode_section(R))
    L.extend(seek_section(R))
    L.extend(memory_section(R))
    if "big" in R:
        L.extend(big_section(R))
    w("## 1. Frame pacing (our player)")
    w("")
    w("The player in a 1280×720 window under Xvfb (SDL `opengl` on llvmpipe), GOP 25 clip, 8 s from the start,")
    w("the first 0.5 s left out. The video thread's own probe gives, for each presentation, the due time")
    w("(currentNow) and the moments SDL_RenderPresent was called and returned. Late = called − due.")
    w("Dropped = frames between the first and last shown that were not shown.")
    w("")
    w("| clip | speed | late p50 ms | late p99 ms | late max ms | shown | dropped | present call p50 / p99 ms |")
    w("|---|---|---|---|---|---|---|---|")
    for (size, speed), r in R["pace"].items():
        if "late_ms" not in r:
            w(f"| {size} | {speed} | failed (rc {r.get('rc')}) | | | | | |")
            continue
        l, c = r["late_ms"], r["present_call_ms"]
        w(f"| {size} | {speed} | {l['p50']:.3f} | {l['p99']:.2f} | {l['max']:.2f} | {r['shown']} | {r['dropped']} | "
          f"{c['p50']:.2f} / {c['p99']:.2f} |")
    w("")
    w("Goal: SDL_RenderPresent called within 1 ms of the due time at p99.")
    w("")
    w("## 2. A/V offset (our player)")
    w("")
    w("Sound onset minus flash presentation, per flash (negative: the sound came first), 720p GOP 25 clip.")
    w("Flash: the SDL_RenderPresent call of each whole-second frame. Sound: the audio thread's probe stamps each")
    w("block just before SDL_QueueAudio with SDL_GetQueuedAudioSize; \"real-time device\" places each block")
    w("right after the one before it (or at its stamp when the queue was empty), i.e. as a device playing")
    w("in real time would; \"as run\" uses the queued bytes ahead of it as the dummy device actually took them.")
    w("Device rate = bytes the dummy device took per second ÷ its nominal rate (it is not a real-time clock).")
    w("")
    w("| speed | flashes | real-time device median ms | min ms | max ms | as run median ms | device rate |")
    w("|---|---|---|---|---|---|---|")
    for speed, r in R["av"].items():
        if "av_ms" not in r:
            w(f"| {speed} | failed (rc {r.get('rc')}) | | | | | |")
            continue
        v, d = r["av_ms"], r["av_device_ms"]
        w(f"| {speed} | {v['n']} | {v['p50']:.1f} | {v['min']:.1f} | {v['max']:.1f} | {d['p50']:.1f} | "
          f"{r['device_rate']:.4f} |")
    r = R["avlong"]
    w("")
    if r and "av_ms" in r:
        w(f"After {r['changes']} speed changes (1.5 s apart, through 0.49 to 4), then {r['loop_s']:.0f} s of looping at")
        w(f"speed 1 ({r['loops']} loops, back to frame 0 at each end): offset median {r['av_ms']['p50']:.1f} ms")
        w(f"(min {r['av_ms']['min']:.1f}, max {r['av_ms']['max']:.1f}, {r['av_ms']['n']} flashes); first minute median "
          f"{r['first_minute_ms']['p50']:.1f} ms, last minute median {r['last_minute_ms']['p50']:.1f} ms; "
          f"device rate {r['device_rate']:.4f}.")
    else:
        w(f"Long run: failed ({r})")
    w("")
    w("Goal: within +40/−60 ms from 0.49 to 4, within 20 ms at 1, no growth after the changes and the looping.")
    w("")
    w("## 3. Stepping (our player)")
    w("")
    w("Paused at frame 300 of the GOP 250 clip, then 15 steps forward and 30 back, one at a time")
    w("(SetCurrentFrame), timed from the command to the SDL_RenderPresent call of that frame (its return in")
    w("brackets). A step counts as cached when its picture was in the picture cache at the command. Cache:")
    w("the player's default share, or MaxCache 16 MiB (so that stepping back leaves the cache).")
    w("")
    w("| clip | cache | forward cached p50 / max ms | back cached p50 / max ms | forward uncached p50 / max ms (n) | back uncached p50 / max ms (n) |")
    w("|---|---|---|---|---|---|")
    for (size, cache), r in R["step"].items():
        if "back_cached_ms" not in r:
            w(f"| {size} | {cache} | failed (rc {r.get('rc')}) | | | |")
            continue
        def cell(k, ret=None):
            v = r[k]
            if not v["n"]:
                return "—"
            t = f"{v['p50']:.2f} / {v['max']:.2f}"
            if ret:
                t += f" ({r[ret]['p50']:.1f} / {r[ret]['max']:.1f})"
            else:
                t += f" ({v['n']})"
            return t
        w(f"| {size} GOP 250 | {'default' if cache == 0 else str(cache) + ' MiB'} | "
          f"{cell('forward_cached_ms', 'forward_cached_return_ms')} | {cell('back_cached_ms', 'back_cached_return_ms')} | "
          f"{cell('forward_uncached_ms')} | {cell('back_uncached_ms')} |")
    w("")
    w("Goal: a cached step within 16.7 ms; an uncached backward step within one GOP decode (the FFmpeg")
    w("1-thread worst-frame seek of section 4 is that figure).")
    w("")
    w("## 1. Frame pacing (ffplay)")
    w("")
    if R["ffplay_pacing"]:
        w("ffplay under the same Xvfb (SDL's `opengl` renderer on llvmpipe, no vsync), dummy sound device, GOP 25")
        w("clip, speed by `-noframedrop -vf setpts=PTS/s -af atempo...` (see the notes). The probe stamps each SDL_RenderPresent call and")
        w("reads the frame number from the uploaded picture. ffplay does not expose its due times, so \"due\" is")
        w("the ideal grid of the clip at that speed anchored at the median: the figures are |presented − due|")
        w("(jitter), first second left out. Present call = how long SDL_RenderPresent took to return. With frame")
        w("dropping off (speeds other than 1) ffplay falls behind the grid whenever it cannot keep up, and")
        w("stays behind: hence the large figures at 2 and at 1080p.")
        w("")
        w("| clip | speed | p50 ms | p99 ms | max ms | frames shown | dropped | present call p50 / p99 ms |")
        w("|---|---|---|---|---|---|---|---|")
        for (size, speed), r in R["ffplay_pacing"].items():
            if not r:
                w(f"| {size} | {speed} | no frames | | | | | |")
                continue
            w(f"| {size} | {speed} | {r['p50']:.2f} | {r['p99']:.2f} | {r['max']:.2f} | {r['shown']} | {r['dropped']} | "
              f"{r['present_call_p50']:.2f} / {r['present_call_p99']:.2f} |")
    w("")
    w("## 2. A/V offset (ffplay)")
    w("")
    if R["ffplay_av"]:
        w("Sound onset minus flash present, per flash (negative: the sound came first). Sound times: the probe")
        w("stamps each buffer the dummy device takes from ffplay's callback and adds the onset's place in it (the")
        w("device takes one buffer per callback, so no queue builds up between ffplay and the device, and a")
        w("buffer taken at T is counted as playing from T). 720p GOP 25 clip.")
        w("")
        w("| speed | flashes | median ms | min ms | max ms |")
        w("|---|---|---|---|---|")
        for speed, v in R["ffplay_av"].items():
            if v:
                w(f"| {speed} | {len(v)} | {statistics.median(v):.1f} | {min(v):.1f} | {max(v):.1f} |")
            else:
                w(f"| {speed} | 0 | | | |")
    w("")
    with open(os.path.join(HERE, "report-notes.md")) as f:
        w(f.read().rstrip())
    with open(path, "w") as f:
        f.write("\n".join(L) + "\n")


if __name__ == "__main__":
    main()
