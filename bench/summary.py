# Shared by the benchmarks' run.sh scripts: the machine's load, medians with their range, and the
# met/MISSED verdicts, so that every report reads the same way.
import statistics
import subprocess


def load():
    """The load averages (1, 5, 15 minutes) and the processor count, as one text."""
    with open("/proc/loadavg") as f:
        parts = f.read().split()
    with open("/proc/cpuinfo") as f:
        cpus = sum(1 for line in f if line.startswith("processor"))
    return f"load {parts[0]} {parts[1]} {parts[2]} on {cpus} cpus"


def spread(values, unit="", digits=1):
    """'median (min-max)' of the values."""
    if not values:
        return "-"
    f = f"{{:.{digits}f}}"
    return f"{f.format(statistics.median(values))}{unit} ({f.format(min(values))}-{f.format(max(values))})"


def median(values):
    return statistics.median(values) if values else float("nan")


def verdict(ok):
    return "met" if ok else "MISSED"


def run(cmd, env=None):
    """The program's standard output; its error output is dropped (Qt's start-up notes)."""
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, env=env).stdout
