"""The same call made again and again in one process, with and without the
memory trim, over fresh processes.

usage: python3.12 tests/bench/repeat_bench.py [--build DIR] [--base DIR]
                                              [--calls site_0,site_1,...]
                                              [--processes P] [--repeat N]
                                              [--pin CPUS] [--load K]
                                              [--load-cpus CPUS]

A host that calls the module over and over (a watcher, a test run, an
editor) makes the same call in one process many times. After a call on
enough input the module may hand free memory back to the system
(malloc_trim, engine/base/analysis_thread.h); when the next call takes that
memory again, the trim gave nothing back for good and the call pays for it
twice: the trim, then the page faults. Whether a call trims can depend on
the process's history, so one process says little: each build runs P fresh
child processes in each of two modes, alternated, and each child makes the
call N times, freeing each result before the next:

  on    the build as it is;
  off   malloc_trim does nothing (the trim counter of the build,
        libtw_trim_counter.so, preloaded with TW_TRIM_OFF set).

The counter counts malloc_trim calls in both modes; every time a call
hands memory back (engine::give_back_free_memory) it ends with one, so each
line tells how many calls did. A line gives, for calls 2 to N of every child: the
mean over all children (the figure that judges the trim: it averages over
whichever state the processes fall into), the median and the best of the
children's means, the mean of the first calls, and the calls that trimmed
(and in how many children every later call trimmed); and the ratio of the
"on" mean to the "off" mean. The workloads:

  site_0     check_files of the first 3,000 files of the site-packages
             folders under pyenv (sorted), jobs=0
  site_1     the same, jobs=1
  lib_0      check_files of every file of CPython 3.12.1's library, jobs=0
  lint_rows  lint_files of 2,000 snapshots of 50 lines `x_k = y_k == None`
             (every code)
  lint_lib   lint_files of 3,000 library files as snapshots (every code):
             the first of beside_bench.py's real files

A machine whose other cores are busy allocating makes the trims and page
faults dearer and moves the calls' timing: --load K starts K processes that
map, touch and free 64 MiB in a loop for the whole run (on --load-cpus),
and --pin runs the children on CPUS (`--pin 6,7 --load 6 --load-cpus 0-5`
on eight cores). A benchmark, not a test: it asserts nothing.
"""

import argparse
import glob
import json
import os
import statistics
import subprocess
import sys

from beside_bench import real_files

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CALLS = "site_0,site_1,lib_0,lint_rows,lint_lib"

CHILD = r"""
import ctypes, gc, json, os, sys, time
build, host, call, repeat, paths_file = sys.argv[1:6]
sys.path[:0] = [build, host]
import tidewright_core as core
from tidewright.models import Settings
settings = Settings()
trims = ctypes.CDLL(None).tw_trim_count
trims.restype = ctypes.c_long
paths = open(paths_file).read().split("\n")
if call in ("site_0", "site_1", "lib_0"):
    jobs = int(call[-1])
    once = lambda: core.check_files(paths, settings, jobs)
elif call == "lint_rows":
    body = "".join("x_%d = y_%d == None\n" % (k, k) for k in range(50)).encode()
    snapshots = [("m%d.py" % i, body) for i in range(2000)]
    once = lambda: core.lint_files(snapshots, [""], [])
else:
    snapshots = [(p, open(p, "rb").read()) for p in paths]
    once = lambda: core.lint_files(snapshots, [""], [])
core.lint_files([("s.py", b"x = 1\n")], [""], [], 1)
times, trimmed = [], []
for _ in range(int(repeat)):
    gc.collect()
    before = trims()
    began = time.perf_counter()
    result = once()
    times.append(time.perf_counter() - began)
    trimmed.append(trims() - before)
    del result
print(json.dumps({"times": times, "trims": trimmed}))
"""

LOAD = r"""
import mmap
while True:
    m = mmap.mmap(-1, 64 << 20)
    for i in range(0, 64 << 20, 4096):
        m[i] = 1
    m.close()
"""


def site_files(count=3000):
    files = glob.glob(os.path.expanduser("~/.pyenv/versions/*/lib/python3*/site-packages/**/*.py"), recursive=True)
    return sorted(f for f in files if os.path.isfile(f))[:count]


def library_files():
    prefix = subprocess.run(["pyenv", "prefix", "3.12.1"], capture_output=True, text=True).stdout.strip()
    library = os.path.join(prefix, "lib", "python3.12")
    found = []
    for folder, dirs, files in os.walk(library):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".py")]
    return found


def measure(build, call, mode, args, paths_file, shim):
    env = dict(os.environ, LD_PRELOAD=shim)
    if mode == "off":
        env["TW_TRIM_OFF"] = "1"
    command = [sys.executable, "-c", CHILD, build, os.path.join(ROOT, "tests", "module", "host"),
               call, str(args.repeat), paths_file]
    if args.pin:
        command = ["taskset", "-c", args.pin] + command
    proc = subprocess.run(command, capture_output=True, text=True, env=env)
    if proc.returncode != 0:
        raise SystemExit("child failed for %s on %s:\n%s" % (call, build, proc.stderr[-3000:]))
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--base")
    ap.add_argument("--calls", default=CALLS)
    ap.add_argument("--processes", type=int, default=8)
    ap.add_argument("--repeat", type=int, default=6)
    ap.add_argument("--pin")
    ap.add_argument("--load", type=int, default=0)
    ap.add_argument("--load-cpus")
    args = ap.parse_args()
    builds = [os.path.abspath(args.build)] + ([os.path.abspath(args.base)] if args.base else [])
    # The trim counter is built with the module (tests/module/trim_counter.cc).
    shim = os.path.join(builds[0], "libtw_trim_counter.so")
    if not os.path.exists(shim):
        raise SystemExit("%s not found: build the module first" % shim)
    loads = []
    for _ in range(args.load):
        command = [sys.executable, "-c", LOAD]
        if args.load_cpus:
            command = ["taskset", "-c", args.load_cpus] + command
        loads.append(subprocess.Popen(command))
    try:
        print("Python %s, children on %s, %d loading processes" % (
            sys.version.split()[0], args.pin or "every core", args.load))
        print("%-9s  %-14s %-4s  %27s  %7s  %18s  %s" % (
            "call", "build", "mode", "calls 2+: mean med best s", "first", "trimmed (all)", "on/off"))
        for call in args.calls.split(","):
            paths_file = os.path.join(ROOT, "build", "repeat_bench_%s.txt" % call)
            if call in ("site_0", "site_1"):
                paths = site_files()
            elif call == "lib_0":
                paths = library_files()
            elif call == "lint_lib":
                paths = real_files(3000)
            else:
                paths = []
            with open(paths_file, "w") as f:
                f.write("\n".join(paths))
            runs = {(b, m): [] for b in builds for m in ("on", "off")}
            for _ in range(args.processes):
                for build in builds:
                    for mode in ("on", "off"):
                        runs[build, mode].append(measure(build, call, mode, args, paths_file, shim))
            for build in builds:
                means = {}
                for mode in ("on", "off"):
                    rs = runs[build, mode]
                    later = [r["times"][1:] for r in rs]
                    per = [statistics.mean(t) for t in later]
                    means[mode] = statistics.mean(t for ts in later for t in ts)
                    trimmed = sum(1 for r in rs for n in r["trims"][1:] if n)
                    every = sum(1 for r in rs if all(r["trims"][1:]))
                    print("%-9s  %-14s %-4s  %9.3f %8.3f %8.3f  %7.3f  %8d of %d (%d)  %s" % (
                        call, build[-14:], mode, means[mode], statistics.median(per),
                        min(per), statistics.mean(r["times"][0] for r in rs), trimmed,
                        len(rs) * (args.repeat - 1), every,
                        "%.2f" % (means["on"] / means["off"]) if mode == "off" else ""), flush=True)
    finally:
        for p in loads:
            p.kill()


if __name__ == "__main__":
    main()
