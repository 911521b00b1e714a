"""Throughput of check_files over the 3.12 standard library, on one worker
and on every core, and how well it scales.

usage: python3.12 tests/bench/module_bench.py [--build DIR] [--root DIR] [--repeat N] [--lint]

With --lint, lint_files over the same files' bytes (every code selected) is
measured the same way.

Reports MB/s for jobs=1 and jobs=0 (one worker per core of this process's
affinity mask) and the scaling, all cores / one core, next to the aim of
0.7 x cores. On a machine shared with other load the median of --repeat
runs is the figure to quote (the best is shown too), next to the load
average printed with it. The calling thread's own CPU time is shown as
well: it is the part of a call that more workers do not shorten (turning
rows into Python objects, the host's verdicts), so it bounds the scaling.
A benchmark, not a test: it asserts nothing.
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--root", default=os.path.join(sys.prefix, "lib", "python3.12"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--lint", action="store_true", help="measure lint_files instead")
    args = parser.parse_args()
    sys.path[:0] = [os.path.abspath(args.build), os.path.join(ROOT, "tests", "module", "host")]
    import tidewright_core as core
    from tidewright.models import Settings

    paths = []
    for folder, dirs, files in os.walk(args.root):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
        paths.extend(os.path.join(folder, f) for f in sorted(files) if f.endswith(".py"))
    size = sum(os.path.getsize(p) for p in paths)
    settings = Settings(select=["TW"])
    cores = len(os.sched_getaffinity(0))

    if args.lint:
        snapshots = []
        for p in paths:
            with open(p, "rb") as f:
                snapshots.append((p, f.read()))

        def run(jobs):
            return core.lint_files(snapshots, [""], [], jobs)
    else:
        def run(jobs):
            return core.check_files(paths, settings, jobs)

    def measure(jobs):
        walls, callers = [], []
        for _ in range(args.repeat):
            started, cpu = time.perf_counter(), time.thread_time()
            result = run(jobs)
            walls.append(time.perf_counter() - started)
            callers.append(time.thread_time() - cpu)
            del result
        return statistics.median(walls), min(walls), statistics.median(callers)

    run(0)  # warm the page cache and the tables
    print(f"load before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cpus")
    one = measure(1)
    every = measure(0)
    what = "lint_files" if args.lint else "check_files"
    print(f"{what}: {len(paths)} files, {size / 1e6:.1f} MB under {args.root}")
    for name, (median, best, caller) in [("jobs=1", one), (f"jobs=0 ({cores} cores)", every)]:
        print(f"{name}: median {median:.2f} s, {size / 1e6 / median:.1f} MB/s "
              f"(best {size / 1e6 / best:.1f} MB/s); calling thread {caller:.2f} s CPU")
    print(f"scaling (medians): {one[0] / every[0]:.2f} x (aim: >= {0.7 * cores:.1f} x)")
    print(f"load after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
