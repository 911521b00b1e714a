"""The cost of one module call: per-call floor, and per-file calls against
the engine's own throughput.

usage: python3.12 tests/bench/call_bench.py [--build DIR] [--root DIR] [--repeat N] [--width W]
                                            [--no-ruff]

Every call of the module runs on a thread of its own, so what a call costs
beyond its work is starting that thread and whatever memory the thread
needs afresh. Reports, over the 3.12 standard library:

- the floor: microseconds per call of format_text("x = 1\\n") and of
  check_source on a one-line file (median wall time, and CPU time of the
  whole process per call);
- format_text called per file from Python, at width W (default 88), in MB
  per CPU second of the process, next to the engine in one process
  (`twfmt --time`: every file on one thread) and ruff's WebAssembly
  formatter (tools/peers, one thread, timed inside node) in the same run;
- check_source called per file against check_files(jobs=1) over the same
  files, in MB per CPU second of the process.

CPU seconds of the process (every thread, user and system) are the figures
to compare: they count the page faults a fresh thread takes and are far
less disturbed than wall time by other load on a shared machine; wall
times are shown too. Each figure is the median of --repeat passes. A
benchmark, not a test: it asserts nothing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timed(fn, repeat):
    """Medians of wall and process-CPU seconds of fn() over repeat runs."""
    walls, cpus = [], []
    for _ in range(repeat):
        w, c = time.perf_counter(), time.process_time()
        fn()
        cpus.append(time.process_time() - c)
        walls.append(time.perf_counter() - w)
    return statistics.median(walls), statistics.median(cpus)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--root", default=os.path.join(sys.prefix, "lib", "python3.12"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--width", type=int, default=88)
    parser.add_argument("--no-ruff", action="store_true", help="skip ruff's formatter")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path[:0] = [build, os.path.join(ROOT, "tests", "module", "host")]
    import tidewright_core as core
    from tidewright.models import Settings

    paths = []
    for folder, dirs, files in os.walk(args.root):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
        paths.extend(os.path.join(folder, f) for f in sorted(files) if f.endswith(".py"))
    raws = []
    for p in paths:
        with open(p, "rb") as f:
            raws.append(f.read())
    settings = Settings(select=["TW"])
    print(f"load before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cpus; module from {build}")

    # The floor.
    calls = 2000
    one_line = b"x = 1\n"

    def floor(fn):
        for _ in range(200):
            fn()
        wall, cpu = timed(lambda: [fn() for _ in range(calls)], args.repeat)
        return wall / calls * 1e6, cpu / calls * 1e6

    fw, fc = floor(lambda: core.format_text("x = 1\n", "one.py"))
    cw, cc = floor(lambda: core.check_source("one.py", one_line, settings))
    print(f"floor: format_text {fw:.0f} us wall, {fc:.0f} us CPU; "
          f"check_source {cw:.0f} us wall, {cc:.0f} us CPU (one-line file, per call)")

    # format_text per file against the engine in one process and ruff.
    texts, kept = [], []
    for p, raw in zip(paths, raws):
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            continue
        texts.append(text.removeprefix("\ufeff"))
        kept.append(p)
    text_bytes = sum(len(t.encode("utf-8")) for t in texts)

    def format_all():
        for p, t in zip(kept, texts):
            core.format_text(t, p, width=args.width)

    format_all()  # warm-up
    wall, cpu = timed(format_all, args.repeat)
    print(f"format_text per file: {len(texts)} files, {text_bytes / 1e6:.1f} MB at width {args.width}: "
          f"{text_bytes / 1e6 / cpu:.2f} MB per CPU s ({text_bytes / 1e6 / wall:.2f} MB/s wall)")
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "files")
        with open(listing, "w") as f:
            f.write("\n".join(kept) + "\n")
        twfmt = os.path.join(build, "twfmt")
        engine = []
        for _ in range(args.repeat):
            done = subprocess.run([twfmt, "--minor", "12", "--width", str(args.width), "--time",
                                   "--files-from", listing], capture_output=True, text=True)
            # "<n> files, <bytes> bytes, <refused> refused, <s> s, <MB/s> MB/s"
            fields = done.stderr.split(", ")
            engine.append(float(fields[1].split()[0]) / float(fields[3].split()[0]) / 1e6)
        engine_mbps = statistics.median(engine)
        print(f"  engine in one process (twfmt --time): {engine_mbps:.2f} MB per CPU s; "
              f"per-file calls / engine: {text_bytes / 1e6 / cpu / engine_mbps:.2f}")
        node = shutil.which("node")
        if node and not args.no_ruff:
            ruff = []
            for _ in range(max(1, args.repeat // 2)):
                done = subprocess.run([node, os.path.join(HERE, "format_bench_ruff.mjs"), listing,
                                       str(args.width)], capture_output=True, text=True)
                seconds, nbytes, _ = done.stdout.split()
                ruff.append(float(nbytes) / float(seconds) / 1e6)
            ruff_mbps = statistics.median(ruff)
            print(f"  ruff (WebAssembly, one thread): {ruff_mbps:.2f} MB per CPU s; "
                  f"per-file calls / ruff: {text_bytes / 1e6 / cpu / ruff_mbps:.2f}")

    # check_source per file against check_files(jobs=1).
    size = sum(len(r) for r in raws)

    def check_each():
        for p, raw in zip(paths, raws):
            core.check_source(p, raw, settings)

    check_each()
    each_wall, each_cpu = timed(check_each, args.repeat)
    batch_wall, batch_cpu = timed(lambda: core.check_files(paths, settings, 1), args.repeat)
    print(f"check_source per file: {len(paths)} files, {size / 1e6:.1f} MB: "
          f"{size / 1e6 / each_cpu:.2f} MB per CPU s ({size / 1e6 / each_wall:.2f} MB/s wall)")
    print(f"  check_files(jobs=1): {size / 1e6 / batch_cpu:.2f} MB per CPU s "
          f"({size / 1e6 / batch_wall:.2f} MB/s wall); per file / batch: {batch_cpu / each_cpu:.2f} "
          f"(wall {batch_wall / each_wall:.2f})")
    print(f"load after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
