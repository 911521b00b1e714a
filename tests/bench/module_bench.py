"""Throughput of check_files over the 3.12 standard library, on one worker
and on every core, and how well it scales.

usage: python3.12 tests/bench/module_bench.py [--build DIR] [--root DIR] [--repeat N]

Reports MB/s for jobs=1 and jobs=0 (one worker per core of this process's
affinity mask) and the scaling, all cores / one core, next to the aim of
0.7 x cores. The best of --repeat runs counts: the machine's other load
only ever makes a run slower. A benchmark, not a test: it asserts nothing.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--root", default=os.path.join(sys.prefix, "lib", "python3.12"))
    parser.add_argument("--repeat", type=int, default=3)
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

    def best(jobs):
        times = []
        for _ in range(args.repeat):
            started = time.perf_counter()
            core.check_files(paths, settings, jobs)
            times.append(time.perf_counter() - started)
        return min(times)

    core.check_files(paths, settings, 0)  # warm the page cache and the tables
    one = best(1)
    every = best(0)
    print(f"{len(paths)} files, {size / 1e6:.1f} MB under {args.root}")
    print(f"jobs=1: {one:.2f} s, {size / 1e6 / one:.1f} MB/s")
    print(f"jobs=0 ({cores} cores): {every:.2f} s, {size / 1e6 / every:.1f} MB/s")
    print(f"scaling: {one / every:.2f} x (aim: >= {0.7 * cores:.1f} x)")


if __name__ == "__main__":
    main()
