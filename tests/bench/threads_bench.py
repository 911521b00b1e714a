"""Calls per second when several host threads call the module at once, for
two builds side by side.

usage: python3.12 tests/bench/threads_bench.py [--build DIR] [--base DIR]
                                               [--threads 8,4] [--calls lint,check] [--jobs 0]
                                               [--seconds T] [--rounds R] [--files abc,bisect,...]

Each measurement is a child interpreter that imports one build of the
module, warms it up, then runs N host threads, each calling lint_files
(every code selected) or check_files in a loop on the same small files of
the standard library (by default abc, bisect, cmd, colorsys, copy, fnmatch,
glob and argparse) with the given jobs (0: a worker per core, so N threads
start N x cores workers at once) for T seconds, and reports the calls that
ended in that time. The rounds interleave the builds (A B, then B A, ...),
so that a change of load on a shared machine falls on both alike; each line
gives calls per second, min / median / max over the rounds, for --build and
--base and the ratio of their medians (build / base: above 1, --build is
faster), with the children's CPU seconds (user and system) per call.

--base is typically a build of the same sources whose threads allocate from
the C library's malloc:

    cmake -S . -B build-glibc -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BENCH=OFF -DTW_THREAD_HEAP=OFF
    ninja -C build-glibc tidewright_core
    $(pyenv prefix 3.12.1)/bin/python3.12 tests/bench/threads_bench.py --base build-glibc

or a build of an older revision. The children run under the interpreter
that runs this script (the module loads under 3.12 and 3.13 alike); on a
machine shared with other work, compare the medians, and the CPU per call
(less disturbed by the others' load). A benchmark, not a test: it asserts
nothing.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FILES = "abc,bisect,cmd,colorsys,copy,fnmatch,glob,argparse"

CHILD = r"""
import json, os, sys, threading, time
build, host, call, threads, jobs, seconds, paths = sys.argv[1:8]
threads, jobs, seconds = int(threads), int(jobs), float(seconds)
paths = paths.split(os.pathsep)
sys.path[:0] = [build, host]
import tidewright_core as core
from tidewright.models import Settings
snapshots = [(p, open(p, "rb").read()) for p in paths]
settings = Settings()
if call == "lint":
    def once():
        core.lint_files(snapshots, [""], [], jobs)
else:
    def once():
        core.check_files(paths, settings, jobs)
for _ in range(3):
    once()
counts = [0] * threads
start = threading.Barrier(threads + 1)
stop = False
def work(k):
    start.wait()
    while not stop:
        once()
        counts[k] += 1
workers = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
for t in workers:
    t.start()
cpu = os.times()
start.wait()
began = time.perf_counter()
time.sleep(seconds)
stop = True
done = sum(counts)
elapsed = time.perf_counter() - began
for t in workers:
    t.join()
cpu_after = os.times()
print(json.dumps({"calls": done, "seconds": elapsed,
                  "user": cpu_after.user - cpu.user, "system": cpu_after.system - cpu.system,
                  "ended": sum(counts)}))
"""


def measure(build, call, threads, jobs, seconds, paths):
    host = os.path.join(ROOT, "tests", "module", "host")
    done = subprocess.run([sys.executable, "-c", CHILD, build, host, call, str(threads), str(jobs),
                           str(seconds), os.pathsep.join(paths)],
                          capture_output=True, text=True, timeout=seconds * 10 + 120)
    if done.returncode != 0:
        sys.exit(f"the child for {build} failed:\n{done.stderr[-3000:]}")
    result = json.loads(done.stdout)
    # CPU per call over every call the child made after its warm-up, the
    # ones that ended while the threads were being stopped included.
    return result["calls"] / result["seconds"], (result["user"] + result["system"]) / result["ended"]


def spread(values):
    return f"{min(values):7.1f} / {statistics.median(values):7.1f} / {max(values):7.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--base", metavar="DIR", help="a second build, measured in the same rounds")
    parser.add_argument("--threads", default="8,4", help="host threads, a comma-separated list")
    parser.add_argument("--calls", default="lint,check", help="lint and/or check")
    parser.add_argument("--jobs", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", default=FILES, help="standard-library modules to call on")
    args = parser.parse_args()

    stdlib = os.path.dirname(os.__file__)
    paths = [os.path.join(stdlib, name + ".py") for name in args.files.split(",")]
    builds = [("build", os.path.abspath(args.build))]
    if args.base:
        builds.append(("base", os.path.abspath(args.base)))
    print(f"load before: {os.getloadavg()[0]:.1f} on {len(os.sched_getaffinity(0))} cores; "
          f"Python {sys.version.split()[0]}; {len(paths)} files, jobs={args.jobs}, "
          f"{args.seconds:g} s x {args.rounds} rounds")
    for name, folder in builds:
        print(f"  {name}: {folder}")
    for threads in [int(t) for t in args.threads.split(",")]:
        for call in args.calls.split(","):
            rates = {name: [] for name, _ in builds}
            cpus = {name: [] for name, _ in builds}
            for r in range(args.rounds):
                order = builds if r % 2 == 0 else builds[::-1]
                for name, folder in order:
                    rate, cpu = measure(folder, call, threads, args.jobs, args.seconds, paths)
                    rates[name].append(rate)
                    cpus[name].append(cpu)
            what = f"{threads} threads x {call}_files"
            for name, _ in builds:
                print(f"{what}: {name:5} calls/s min/median/max {spread(rates[name])}; "
                      f"CPU {statistics.median(cpus[name]) * 1e3:.1f} ms per call")
            if args.base:
                ratio = statistics.median(rates["build"]) / statistics.median(rates["base"])
                print(f"{what}: build / base {ratio:.2f}")
    print(f"load after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
