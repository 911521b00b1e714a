"""What one call leaves resident, right after it and once the process has
made no call for a while, and how long a call takes after a pause: over
fresh processes, for one or more builds in the same rounds.

usage: python3.12 tests/bench/idle_bench.py [--build DIR] [--base DIR]...
                                            [--workloads lib_0,lint_rows,...]
                                            [--processes P] [--at 0,10]
                                            [--pauses 0.5,2,15] [--pin CPUS]
                                            [--forks 0.1,2,4.9] [--child none]
                                            [--give-back] [--call-fork-call 20]

A long-lived host (an editor's server, a watcher, a daemon) may check a
project once and then make no call for minutes. Each child process warms
the module up with one small call of each function, collects garbage,
hands malloc's free memory back (malloc_trim) and reads its resident size;
then it makes the workload's call once and reports how many MiB more it
holds right after the call (--at 0) and at each later second of --at,
making no call meanwhile. With --pauses, each child instead makes the call,
waits that long, makes it again and reports the second call's time (the
first line gives the calls made back to back). With --forks, each child
makes the call, and at each second of --forks after it (each in a process
of its own) forks 100 times in a row: the first fork's child makes no call
(--child none) or one small call of each function (--child small), and
reports what it holds 10 seconds later, as its parent does; the others end
at once. Reported: the first fork's time, the median and the worst of the
100, the MiB more than before the call that parent and first child hold
10 s after the first fork, and in how many children CPython warned of a
fork in a multi-threaded process. With --give-back, each child makes the
call and reports the CPU time the process takes from 4 to 7 seconds after
it, while its only thread at work is the engine's, giving back what the
call kept once calls stop. With --call-fork-call N, each child makes the
call, then N times forks (the fork's child ends at once) and makes the call
again right after; in the same rounds a child of each build makes the N
calls without the forks. Reported: the median over the children of each
child's median call, with and without the forks, and their ratio. The
workloads:

  lib_0       check_files of every file of CPython 3.12.1's library, jobs=0
  site_0      check_files of every site-packages file under pyenv, jobs=0
  lint_rows   lint_files of 2,000 snapshots of 50 lines `x_k = y_k == None`
              (100,000 rows), jobs=0
  rows_200k   the same with 4,000 snapshots (200,000 rows)
  lint_lib    lint_files of 3,000 library files (beside_bench.py's real
              files), jobs=0
  small_100k  check_files of 100,000 small files, jobs=0
  lint64      lint_files of one 64 MB snapshot of the library's files
              joined (size_bench.py's joined text), jobs=1, every code
  format16    format_text of 16 MB of that text (width 88)
  lint64+format16  the one, then the other
  source      check_source of one library file of about 30 KB

Each line gives the median over the children, the best and the worst.
--pin runs the children on CPUS (`--pin 6,7` for a machine of two cores).
A benchmark, not a test: it asserts nothing.
"""

import argparse
import glob
import json
import os
import statistics
import subprocess
import sys

from beside_bench import real_files
from repeat_bench import library_files, site_files
from size_bench import build as join_pieces, joined_pieces

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WORKLOADS = "lib_0,lint_rows,lint64+format16,small_100k"

CHILD = r"""
import ctypes, gc, json, os, sys, time
build, host, workload, data, at, pause, fork_at, child_calls = sys.argv[1:9]
sys.path[:0] = [build, host]
import tidewright_core as core
from tidewright.models import Settings
settings = Settings()
libc = ctypes.CDLL(None)
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
def lines(name):
    with open(os.path.join(data, name)) as f:
        return f.read().split("\n")
def text(name):
    with open(os.path.join(data, name), "rb") as f:
        return f.read()
rows = lambda n: [("m%d.py" % i, "".join("x_%d = y_%d == None\n" % (k, k) for k in range(50)).encode())
                  for i in range(n)]
calls = []
for part in workload.split("+"):
    if part in ("lib_0", "site_0"):
        paths = lines(part + ".txt")
        calls.append(lambda paths=paths: core.check_files(paths, settings, 0))
    elif part == "small_100k":
        paths = [os.path.join(data, "small", "s%d.py" % i) for i in range(100000)]
        calls.append(lambda paths=paths: core.check_files(paths, settings, 0))
    elif part in ("lint_rows", "rows_200k"):
        snapshots = rows(2000 if part == "lint_rows" else 4000)
        calls.append(lambda s=snapshots: core.lint_files(s, [""], [], 0))
    elif part == "lint_lib":
        snapshots = [(p, open(p, "rb").read()) for p in lines("lint_lib.txt")]
        calls.append(lambda s=snapshots: core.lint_files(s, [""], [], 0))
    elif part == "lint64":
        snapshot = [("big.py", text("joined64.py"))]
        calls.append(lambda s=snapshot: core.lint_files(s, [""], [], 1))
    elif part == "format16":
        source = text("joined16.py").decode()
        calls.append(lambda s=source: core.format_text(s, "big.py", 88))
    elif part == "source":
        raw = text("source.py")
        calls.append(lambda raw=raw: core.check_source("source.py", raw, settings))
def once():
    for call in calls:
        result = call()
        del result
small = b"import os\nx = 1\n"
warm = os.path.join(data, "warm.py")
core.format_text("x = 1\n", "s.py", 88)
core.lint_files([("s.py", small)], [""], [], 1)
core.check_source("s.py", small, settings)
core.check_files([warm], settings, 1)
gc.collect()
if fork_at == "give-back":
    import resource
    def cpu():
        used = resource.getrusage(resource.RUSAGE_SELF)
        return used.ru_utime + used.ru_stime
    once()
    gc.collect()
    ended = time.monotonic()
    # The process's CPU time while only the waiting thread runs: from well
    # before its give-back is due until well after it.
    time.sleep(max(0.0, ended + 4.0 - time.monotonic()))
    began = cpu()
    time.sleep(max(0.0, ended + 7.0 - time.monotonic()))
    print(json.dumps({"give_back_ms": (cpu() - began) * 1000}))
    sys.exit(0)
if fork_at.startswith("rounds:"):
    _, rounds, forking = fork_at.split(":")
    once()
    gc.collect()
    calls_took = []
    for _ in range(int(rounds)):
        if forking == "fork":
            pid = os.fork()
            if pid == 0:
                os._exit(0)
            os.waitpid(pid, 0)
        began = time.perf_counter()
        once()
        calls_took.append(time.perf_counter() - began)
        gc.collect()
    print(json.dumps({"calls": calls_took}))
    sys.exit(0)
if fork_at != "-":
    import warnings
    warned = []
    warnings.simplefilter("always")
    warnings.showwarning = lambda message, *rest: warned.append(str(message))
    libc.malloc_trim(0)
    before = rss()
    once()
    gc.collect()
    ended = time.monotonic()
    time.sleep(max(0.0, ended + float(fork_at) - time.monotonic()))
    reader, writer = os.pipe()
    began = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        forked = time.monotonic()
        if child_calls == "small":
            core.format_text("x = 1\n", "s.py", 88)
            core.lint_files([("s.py", small)], [""], [], 1)
            core.check_source("s.py", small, settings)
            core.check_files([warm], settings, 1)
        time.sleep(max(0.0, forked + 10 - time.monotonic()))
        os.write(writer, json.dumps((rss() - before) / 2**20).encode())
        os._exit(0)
    forks = [time.perf_counter() - began]
    forked = time.monotonic()
    os.close(writer)
    for _ in range(99):
        began = time.perf_counter()
        other = os.fork()
        if other == 0:
            os._exit(0)
        forks.append(time.perf_counter() - began)
        os.waitpid(other, 0)
    time.sleep(max(0.0, forked + 10 - time.monotonic()))
    parent = (rss() - before) / 2**20
    with os.fdopen(reader) as f:
        child = json.loads(f.read())
    os.waitpid(pid, 0)
    print(json.dumps({"forks": forks, "parent": parent, "child": child, "warned": len(warned)}))
    sys.exit(0)
if pause != "-":
    began = time.perf_counter()
    once()
    first = time.perf_counter() - began
    gc.collect()
    time.sleep(float(pause))
    began = time.perf_counter()
    once()
    print(json.dumps({"first": first, "after": time.perf_counter() - began}))
    sys.exit(0)
libc.malloc_trim(0)
before = rss()
began = time.monotonic()
once()
gc.collect()
ended = time.monotonic()
more = {}
for second in [float(s) for s in at.split(",")]:
    time.sleep(max(0.0, ended + second - time.monotonic()))
    more[str(second)] = (rss() - before) / 2**20
print(json.dumps({"more": more, "call": ended - began}))
"""


def prepare(data, workloads):
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "warm.py"), "wb") as f:
        f.write(b"import os\nx = 1\n")
    parts = {p for w in workloads for p in w.split("+")}
    lists = {"lib_0": library_files, "site_0": lambda: site_files(10**9), "lint_lib": lambda: real_files(3000)}
    for name, make in lists.items():
        if name in parts:
            with open(os.path.join(data, name + ".txt"), "w") as f:
                f.write("\n".join(make()))
    if "small_100k" in parts and not os.path.exists(os.path.join(data, "small", "s99999.py")):
        os.makedirs(os.path.join(data, "small"), exist_ok=True)
        for i in range(100000):
            with open(os.path.join(data, "small", "s%d.py" % i), "w") as f:
                f.write("import os\n\n\ndef f%d(x):\n    return os.path.join(x, %d)\n" % (i, i))
    root = os.path.join(sys.prefix, "lib", "python3.12")
    for size in (64, 16):
        name = os.path.join(data, "joined%d.py" % size)
        if ("lint%d" % size in parts or "format%d" % size in parts) and not os.path.exists(name):
            text, _ = join_pieces(joined_pieces(root), size << 20)
            with open(name, "wb") as f:
                f.write(text)
    if "source" in parts:
        files = sorted(library_files(), key=lambda p: abs(os.path.getsize(p) - 30000))
        with open(files[0], "rb") as src, open(os.path.join(data, "source.py"), "wb") as f:
            f.write(src.read())


def run(build, workload, data, at, pause, pin, fork_at="-", child_calls="none"):
    command = [sys.executable, "-c", CHILD, build, os.path.join(ROOT, "tests", "module", "host"),
               workload, data, at, pause, fork_at, child_calls]
    if pin:
        command = ["taskset", "-c", pin] + command
    proc = subprocess.run(command, capture_output=True, text=True)
    if proc.returncode != 0:
        raise SystemExit("child failed for %s on %s:\n%s" % (workload, build, proc.stderr[-3000:]))
    return json.loads(proc.stdout.strip().splitlines()[-1])


def spread(values, unit):
    return "%7.3f%s (%.3f to %.3f)" % (statistics.median(values), unit, min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--base", action="append", default=[], metavar="DIR")
    ap.add_argument("--workloads", default=WORKLOADS)
    ap.add_argument("--processes", type=int, default=3)
    ap.add_argument("--at", default="0,10")
    ap.add_argument("--pauses")
    ap.add_argument("--pin")
    ap.add_argument("--forks")
    ap.add_argument("--child", choices=["none", "small"], default="none")
    ap.add_argument("--give-back", action="store_true")
    ap.add_argument("--call-fork-call", type=int, metavar="N")
    ap.add_argument("--data", default=os.path.join(ROOT, "build", "idle_bench"))
    args = ap.parse_args()
    builds = [os.path.abspath(b) for b in [args.build] + args.base]
    workloads = args.workloads.split(",")
    prepare(args.data, workloads)
    print("Python %s, children on %s, %d processes each" % (
        sys.version.split()[0], args.pin or "every core (%d)" % len(os.sched_getaffinity(0)), args.processes))
    for workload in workloads:
        if args.call_fork_call:
            rounds = args.call_fork_call
            runs = {(b, mode): [] for b in builds for mode in ("fork", "nofork")}
            for _ in range(args.processes):
                for b in builds:
                    for mode in ("fork", "nofork"):
                        calls = run(b, workload, args.data, args.at, "-", args.pin,
                                    "rounds:%d:%s" % (rounds, mode))["calls"]
                        runs[(b, mode)].append(statistics.median(calls))
            for b in builds:
                forked, alone = runs[(b, "fork")], runs[(b, "nofork")]
                print("%-16s %-24s a call after a fork %s, without %s: %.3f" % (
                    workload, b[-24:], spread(forked, "s"), spread(alone, "s"),
                    statistics.median(forked) / statistics.median(alone)), flush=True)
            continue
        if args.give_back:
            runs = {b: [run(b, workload, args.data, args.at, "-", args.pin, "give-back")["give_back_ms"]
                        for _ in range(args.processes)] for b in builds}
            for b in builds:
                print("%-16s %-24s give-back on a CPU: %s" % (workload, b[-24:], spread(runs[b], " ms")),
                      flush=True)
            continue
        if args.forks:
            for fork_at in args.forks.split(","):
                runs = {b: [] for b in builds}
                for _ in range(args.processes):
                    for b in builds:
                        runs[b].append(run(b, workload, args.data, args.at, "-", args.pin, fork_at, args.child))
                for b in builds:
                    ms = lambda values: "%.2f" % (1000 * statistics.median(values))
                    print("%-16s fork at %4ss  %-24s first %s ms (worst %.2f)  100 forks: median %s ms, worst "
                          "%.2f ms  10 s later MiB more: parent %.0f (%.0f-%.0f) child %.0f (%.0f-%.0f)  "
                          "warned in %d of %d" % (
                              workload, fork_at, b[-24:], ms([r["forks"][0] for r in runs[b]]),
                              1000 * max(r["forks"][0] for r in runs[b]),
                              ms([statistics.median(r["forks"]) for r in runs[b]]),
                              1000 * max(max(r["forks"]) for r in runs[b]),
                              statistics.median(r["parent"] for r in runs[b]), min(r["parent"] for r in runs[b]),
                              max(r["parent"] for r in runs[b]), statistics.median(r["child"] for r in runs[b]),
                              min(r["child"] for r in runs[b]), max(r["child"] for r in runs[b]),
                              sum(r["warned"] > 0 for r in runs[b]), len(runs[b])), flush=True)
            continue
        if args.pauses:
            for pause in ["0"] + args.pauses.split(","):
                runs = {b: [] for b in builds}
                for _ in range(args.processes):
                    for b in builds:
                        runs[b].append(run(b, workload, args.data, args.at, pause, args.pin))
                for b in builds:
                    after = [r["after"] for r in runs[b]]
                    ratio = statistics.median(after) / statistics.median([r["after"] for r in runs[builds[0]]])
                    print("%-16s pause %4ss  %-24s %s  first %s  %.3f of the first build" % (
                        workload, pause, b[-24:], spread(after, "s"),
                        "%.3fs" % statistics.median(r["first"] for r in runs[b]), ratio), flush=True)
            continue
        runs = {b: [] for b in builds}
        for _ in range(args.processes):
            for b in builds:
                runs[b].append(run(b, workload, args.data, args.at, "-", args.pin))
        for b in builds:
            cells = []
            for second in runs[b][0]["more"]:
                values = [r["more"][second] for r in runs[b]]
                cells.append("%ss %4.0f (%.0f-%.0f)" % (second.rstrip("0").rstrip("."), statistics.median(values),
                                                        min(values), max(values)))
            print("%-16s %-24s MiB more: %s  call %.2fs" % (
                workload, b[-24:], "  ".join(cells), statistics.median(r["call"] for r in runs[b])), flush=True)


if __name__ == "__main__":
    main()
