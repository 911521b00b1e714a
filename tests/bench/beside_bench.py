"""Each call alone, and beside a host thread that runs Python code.

usage: python3.12 tests/bench/beside_bench.py [--build DIR] [--base DIR]
                                              [--calls lint_small,lint_real,...]
                                              [--rounds R] [--processes P]
                                              [--files N] [--walker]

A host rarely calls the module from an idle process: an editor's event
loop, a server's request threads or a progress display run Python code in
another thread meanwhile. Such a thread holds the interpreter lock whenever
the call does not, and a call that asks for the lock back waits up to the
interpreter's switch interval (5 ms) for it. So what a call costs beside
such a thread depends on how often it takes the lock back, not only on its
work.

Each workload runs in a child interpreter of its own that imports the build,
warms it up, and then makes the call R times alone and R times beside a
daemon thread that loops over `sum(range(200))`; with --processes P, P
such children per build, the builds alternated. A line gives, per build,
the best and median time alone over all its children, with --base the
ratio of the best alone to the base's best alone (a change that mends the
calls beside must not cost the calls alone), the best, median and worst
beside, the ratios of the best and of the worst beside to the best alone,
and the busy thread's rate during the calls beside as a share of its rate
alone (measured over a second in the same child before the calls).
The workloads:

  lint_small  lint_files of 20,000 two-line snapshots (every code)
  lint_real   lint_files of --files real files as snapshots (every code)
  check_0     check_files of the same files, jobs=0
  check_1     the same, jobs=1
  site_0      check_files of the first 3,000 files of the site-packages
              folders under pyenv (sorted), jobs=0
  site_1      the same, jobs=1
  lint_rows   lint_files of 2,000 snapshots of 50 lines `x_k = y_k == None`
              (200,000 rows, made on the calling thread)
  source      check_source of a file that gives 100,000 rows
  format      format_text of 4 MB of generated code (width 88)
  handover    check_files, jobs=1, of one 250 KB file that the front end
              refuses, 150 times (about 8 ms each): the host's verdict is
              asked for in the calling thread's batches, so the times of its
              calls show when the call takes the lock. Its line gives the
              median, over the calls alone and over those beside, of when
              the first batch began (ms after the call began) and of the
              median gap between batches (a batch begins at a verdict more
              than 4 ms after the last); alone the batches should begin
              about 10 ms apart.

The real files are the first --files (default 8,000) Python files of at
most 32 KB of the 3.8 to 3.13 standard libraries under pyenv and of
/usr/lib/python3, in sorted order (8,000 make 60 MB) (those the 3.12 grammar refuses go to the host, as any host's
would). With --walker, one more child runs 15 lint_small calls beside a
thread that iterates gc.get_objects() in a loop (a leak finder, a memory
profiler) and gives their total time.

Pin it to reproduce a small machine (`taskset -c 6,7`); --base runs a
second build in the same rounds. A benchmark, not a test: it asserts
nothing.
"""

import argparse
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CALLS = "lint_small,lint_real,check_0,check_1,source,format"

CHILD = r"""
import gc, json, os, sys, threading, time
build, host, call, rounds, paths_file = sys.argv[1:6]
rounds = int(rounds)
sys.path[:0] = [build, host, os.path.join(host, "..")]
import tidewright_core as core
from tidewright.models import Settings
settings = Settings()
paths = open(paths_file).read().split("\n") if os.path.exists(paths_file) else []
if call in ("lint_small", "walker"):
    snapshots = [("m%d.py" % i, b"import os\nx%d = os.sep\n" % i) for i in range(20000)]
    once = lambda: core.lint_files(snapshots, [""], [])
elif call == "lint_real":
    snapshots = [(p, open(p, "rb").read()) for p in paths]
    once = lambda: core.lint_files(snapshots, [""], [])
elif call in ("check_0", "check_1"):
    jobs = int(call[-1])
    once = lambda: core.check_files(paths, settings, jobs)
elif call in ("site_0", "site_1"):
    jobs = int(call[-1])
    site = open(paths_file + ".site").read().split("\n")
    once = lambda: core.check_files(site, settings, jobs)
elif call == "lint_rows":
    body = "".join("x_%d = y_%d == None\n" % (k, k) for k in range(50)).encode()
    snapshots = [("m%d.py" % i, body) for i in range(2000)]
    once = lambda: core.lint_files(snapshots, [""], [])
elif call == "handover":
    import tempfile
    from tidewright import validation
    refused = os.path.join(tempfile.mkdtemp(), "refused.py")
    with open(refused, "w") as f:
        f.write("x = [1, 2, 3]\n" * 18000 + "(\n")
    refused_paths = [refused] * 150
    stamps = []
    def verdict(text, path):
        stamps.append(time.perf_counter())
        return (1, 1, "refused")
    validation.override = verdict
    gaps = []
    def once():
        del stamps[:]
        began = time.perf_counter()
        core.check_files(refused_paths, settings, 1)
        starts = [stamps[0]] + [b for a, b in zip(stamps, stamps[1:]) if b - a > 0.004]
        between = sorted(b - a for a, b in zip(starts, starts[1:])) or [0.0]
        gaps.append((starts[0] - began, between[len(between) // 2]))
elif call == "source":
    raw = ("x = 1  # " + "y" * 100 + "\n").encode() * 100000
    once = lambda: core.check_source("big.py", raw, settings)
else:
    from generated_code import source_of
    text = source_of(4)
    once = lambda: core.format_text(text, "big.py", 88)
once()

count = 0
def spin():
    global count
    while True:
        sum(range(200))
        count += 1
def walk():
    while True:
        gc.get_objects()

def timed():
    began = time.perf_counter()
    once()
    return time.perf_counter() - began

out = {}
if call == "handover":
    del gaps[:]
if call == "walker":
    threading.Thread(target=walk, daemon=True).start()
    began = time.perf_counter()
    for _ in range(15):
        once()
    out["walker"] = time.perf_counter() - began
else:
    out["alone"] = [timed() for _ in range(rounds)]
    threading.Thread(target=spin, daemon=True).start()
    count0 = count
    began = time.perf_counter()
    time.sleep(1.0)
    rate_alone = (count - count0) / (time.perf_counter() - began)
    beside, shares = [], []
    for _ in range(rounds):
        count0 = count
        t = timed()
        beside.append(t)
        shares.append((count - count0) / t / rate_alone)
    out["beside"] = beside
    out["share"] = shares
if call == "handover":
    out["gaps_alone"], out["gaps_beside"] = gaps[:rounds], gaps[rounds:]
print(json.dumps(out))
"""


def real_files(count):
    files = []
    for version in ("3.8", "3.9", "3.10", "3.11", "3.12", "3.13"):
        files += glob.glob(os.path.expanduser("~/.pyenv/versions/%s*/lib/python%s/**/*.py" % (version, version)),
                           recursive=True)
    files += glob.glob("/usr/lib/python3/**/*.py", recursive=True)
    files = sorted(f for f in files if os.path.isfile(f) and "/site-packages/" not in f
                   and os.path.getsize(f) <= 32768)
    return files[:count]


def site_files(count=3000):
    files = glob.glob(os.path.expanduser("~/.pyenv/versions/*/lib/python3*/site-packages/**/*.py"), recursive=True)
    return sorted(f for f in files if os.path.isfile(f))[:count]


def measure(build, call, rounds, paths_file):
    proc = subprocess.run([sys.executable, "-c", CHILD, build, os.path.join(ROOT, "tests", "module", "host"),
                           call, str(rounds), paths_file],
                          capture_output=True, text=True, cwd=os.path.join(ROOT, "tests", "module"))
    if proc.returncode != 0:
        raise SystemExit("child failed for %s on %s:\n%s" % (call, build, proc.stderr[-3000:]))
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--base")
    ap.add_argument("--calls", default=CALLS)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--processes", type=int, default=1)
    ap.add_argument("--files", type=int, default=8000)
    ap.add_argument("--walker", action="store_true")
    args = ap.parse_args()
    builds = [os.path.abspath(args.build)] + ([os.path.abspath(args.base)] if args.base else [])
    paths_file = os.path.join(ROOT, "build", "beside_bench_paths.txt")
    calls = [c for c in args.calls.split(",") if c]
    if any(c in ("lint_real", "check_0", "check_1") for c in calls):
        files = real_files(args.files)
        with open(paths_file, "w") as f:
            f.write("\n".join(files))
        total = sum(os.path.getsize(p) for p in files)
        print("real files: %d, %.1f MB" % (len(files), total / 1e6))
    if any(c in ("site_0", "site_1") for c in calls):
        with open(paths_file + ".site", "w") as f:
            f.write("\n".join(site_files()))
    print("%-10s  %-16s  %15s  %10s  %20s  %12s  %s" % ("call", "build", "alone s best/med", "/base best",
                                                        "beside s min/med/max", "ratio best",
                                                        "worst/best  busy share"))
    for call in calls:
        runs = {build: [] for build in builds}
        for _ in range(args.processes):
            for build in builds:
                runs[build].append(measure(build, call, args.rounds, paths_file))
        best_alone = {build: min(t for r in runs[build] for t in r["alone"]) for build in builds}
        for build in builds:
            alone = sorted(t for r in runs[build] for t in r["alone"])
            beside = sorted(t for r in runs[build] for t in r["beside"])
            shares = [x for r in runs[build] for x in r["share"]]
            best = alone[0]
            print("%-10s  %-16s  %7.3f %7.3f  %10s  %6.3f %6.3f %6.3f  %12.2f  %11.2f  %.2f-%.2f" % (
                call, os.path.relpath(build, ROOT)[-16:], best, alone[len(alone) // 2],
                "%.2f" % (best / best_alone[builds[-1]]) if len(builds) > 1 else "-",
                beside[0], beside[len(beside) // 2], beside[-1], beside[0] / best, beside[-1] / best,
                min(shares), max(shares)), flush=True)
            if call == "handover":
                line = []
                for side in ("alone", "beside"):
                    gaps = [g for r in runs[build] for g in r["gaps_" + side]]
                    n = len(gaps) // 2
                    line.append("%s: first batch %.1f ms, gap %.1f ms" % (
                        side, sorted(g[0] for g in gaps)[n] * 1e3, sorted(g[1] for g in gaps)[n] * 1e3))
                print("%-10s  %-16s  %s (medians over the calls)" % ("", "", "; ".join(line)), flush=True)
    if args.walker:
        for build in builds:
            r = measure(build, "walker", 1, "-")
            print("%-10s  %-16s  15 lint_small calls beside gc.get_objects(): %.2f s" % (
                "walker", os.path.relpath(build, ROOT)[-16:], r["walker"]), flush=True)


if __name__ == "__main__":
    main()
