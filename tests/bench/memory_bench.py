"""What the module leaves resident after large calls and bursts of threads:
the workloads behind the README's memory figures, for one or more builds.

usage: python3.12 tests/bench/memory_bench.py [--build DIR] [--base DIR]... [--runs N]
                                              [--workloads lint64,format16,...] [--seconds 3,20]

Each workload runs in a child interpreter of its own, which warms the
module up with one small call of each function, collects garbage, hands
malloc's free memory back (malloc_trim), reads its resident size, runs the
workload, collects garbage again and reports how many MiB more it holds,
and how many of those a further malloc_trim still gives back. The
workloads:

- lint64, format16, lint64+format16, lint128: lint_files of one snapshot
  of 64 or 128 MB (jobs=1, every code selected), format_text of a 16 MB
  text, or the first then the second; the text is generated formatted code
  (functions of seven lines), as in tests/module/test_large_calls.py;
- same8: 8 threads, each calling format_text three times on the same 8 MB
  text with a few characters beyond ASCII, then lint_files, check_source
  and check_files (jobs=1) twice each on the same 4 MB (a figure after each
  of the four bursts);
- mixed8: the bursts of tests/module/test_large_calls.py, as same8 but on
  texts of different sizes, 8 down to 5.2 MB for format_text and 4 down to
  2.6 MB for the others, after a first check_files of the largest (so the
  pools have grown before the figures' starting point);
- small64:S: the burst of tests/module/test_resources.py: 64 threads calling
  the four functions in turn for S seconds on the first 40 top-level files
  of the standard library (lint_files and check_files 4 files, jobs=2);
- library64:S: 64 threads calling the four functions in turn for S seconds
  on the standard library's 160 largest files (53 KB to 800 KB under 3.12; jobs 1 to
  4), and control64:S, the same threads without the module (ast.parse and
  row tuples), which tells the host's own share.

--seconds gives S for the workloads named with it (default 3 and 20).
Each line gives the median and the range over --runs children. A
benchmark, not a test: it asserts nothing.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HOST = os.path.join(ROOT, "tests", "module", "host")
sys.path.insert(0, os.path.join(ROOT, "tests", "module"))
from generated_code import GENERATOR  # noqa: E402  (the generated code of the large-call tests)
WORKLOADS = "lint64,format16,lint64+format16,lint128,same8,mixed8,small64,library64,control64"

PRELUDE = textwrap.dedent("""\
    import ast, ctypes, gc, json, os, sys, sysconfig, tempfile, threading, time
    build, host, workload = sys.argv[1:4]
    if build != "-":
        sys.path[:0] = [build, host]
        import tidewright_core as core
        from tidewright.models import Settings
        settings = Settings()
    def rss():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
""") + GENERATOR + textwrap.dedent("""\
    def text_of(megabytes, k):
        return f"# caf\\u00e9 {k}\\n" + source_of(megabytes) + "# \\u20ac \\u4e2d\\n"
    def threads(n, work):
        ts = [threading.Thread(target=work, args=(k,)) for k in range(n)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
    stdlib = sysconfig.get_paths()["stdlib"]
    def library_files():
        found = []
        for folder, dirs, files in os.walk(stdlib):
            dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
            found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".py")]
        return found
    def turns(files, seconds, jobs_of):
        snapshots = [(p, open(p, "rb").read()) for p in files]
        texts = [raw.decode("utf-8", "replace") for _, raw in snapshots]
        n = len(files)
        def work(k, seconds):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                k += 1
                i = k % n
                jobs = jobs_of(k)
                if build == "-":
                    try:
                        tree = ast.parse(snapshots[i][1])
                    except SyntaxError:
                        continue
                    [(files[i], node.lineno, node.col_offset, "X", "error", "message")
                     for node in ast.walk(tree) if hasattr(node, "lineno")]
                    continue
                [lambda: core.check_source(files[i], snapshots[i][1], settings),
                 lambda: core.format_text(texts[i], "p.py", 88),
                 lambda: core.lint_files(snapshots[i:i + 4], ["E", "F"], [], jobs),
                 lambda: core.check_files(files[i:i + 4], settings, jobs)][k % 4]()
        return work
    if build != "-":
        small = b"import os\\nx = 1\\n"
        folder = tempfile.mkdtemp()
        warm = os.path.join(folder, "warm.py")
        with open(warm, "wb") as f:
            f.write(small)
        core.format_text("x = 1\\n", "s.py", 88)
        core.lint_files([("s.py", small)], [""], [], 1)
        core.check_source("s.py", small, settings)
        core.check_files([warm], settings, 1)
""")

# Eight threads at once, each calling format_text three times on a text of
# its own (SIZES), then lint_files, check_source and check_files twice each
# (HALVES); the figure after each of the four.
BURSTS = textwrap.dedent("""\
    texts = SIZES
    raws = HALVES
    paths = []
    for k, raw in enumerate(raws):
        paths.append(os.path.join(folder, f"big{k}.py"))
        with open(paths[-1], "wb") as f:
            f.write(raw)
    WARM
    start()
    more = {}
    for name, call, calls in [
            ("format_text", lambda k: core.format_text(texts[k], "big.py", 88), 3),
            ("lint_files", lambda k: core.lint_files([("big.py", raws[k])], [""], [], 1), 2),
            ("check_source", lambda k: core.check_source("big.py", raws[k], settings), 2),
            ("check_files", lambda k: core.check_files([paths[k]], settings, 1), 2)]:
        threads(8, lambda k: [call(k) for _ in range(calls)])
        gc.collect()
        more[name] = (rss() - before) / 2**20
    """)

BODIES = {
    "lint64": "made = source_of(64).encode()\nstart()\ncore.lint_files([('big.py', made)], [''], [], 1)\n",
    "lint128": "made = source_of(128).encode()\nstart()\ncore.lint_files([('big.py', made)], [''], [], 1)\n",
    "format16": "made = source_of(16)\nstart()\ncore.format_text(made, 'big.py', 88)\n",
    "lint64+format16": ("made = source_of(64).encode()\ntext = source_of(16)\nstart()\n"
                        "core.lint_files([('big.py', made)], [''], [], 1)\n"
                        "core.format_text(text, 'big.py', 88)\n"),
    "same8": BURSTS.replace("SIZES", "[text_of(8, 0)] * 8").replace("HALVES", "[text_of(4, 0).encode()] * 8")
                   .replace("WARM", "pass"),
    # As tests/module/test_large_calls.py warms up: with the largest file.
    "mixed8": BURSTS.replace("SIZES", "[text_of(8 - 0.4 * k, k) for k in range(8)]")
                    .replace("HALVES", "[text_of(4 - 0.2 * k, k).encode() for k in range(8)]")
                    .replace("WARM", "core.check_files([paths[0]], settings, 1)"),
    "small64": textwrap.dedent("""\
        files = sorted(os.path.join(stdlib, n) for n in os.listdir(stdlib) if n.endswith(".py"))[:40]
        work = turns(files, SECONDS, lambda k: 2)
        work(0, 0.5)
        start()
        threads(64, lambda k: work(k, SECONDS))
        """),
    "library64": textwrap.dedent("""\
        files = sorted(library_files(), key=os.path.getsize)[-160:]
        work = turns(files, SECONDS, lambda k: k % 4 + 1)
        work(0, 0.5)
        start()
        threads(64, lambda k: work(k, SECONDS))
        """),
}
BODIES["control64"] = BODIES["library64"]

RUN = textwrap.dedent("""\
    more = None
    def start():
        global before
        gc.collect()
        ctypes.CDLL(None).malloc_trim(0)
        before = rss()
    BODY
    gc.collect()
    held = rss()
    if more is None:
        more = held - before
    ctypes.CDLL(None).malloc_trim(0)
    if not isinstance(more, dict):
        more = {"": more / 2**20}
    print(json.dumps({"more": more, "trimmable": (held - rss()) / 2**20}))
""")


def measure(build, workload, seconds):
    name = workload.split(":")[0]
    body = BODIES[name].replace("SECONDS", str(seconds))
    script = PRELUDE + RUN.replace("BODY\n", body)
    done = subprocess.run([sys.executable, "-c", script, "-" if name == "control64" else build, HOST, workload],
                          capture_output=True, text=True, timeout=3600)
    if done.returncode != 0:
        sys.exit(f"{workload} on {build} failed:\n{done.stderr[-3000:]}")
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--base", action="append", default=[], metavar="DIR", help="more builds, in the same rounds")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workloads", default=WORKLOADS)
    parser.add_argument("--seconds", default="3,20")
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in [args.build] + args.base]
    print(f"Python {sys.version.split()[0]} on {len(os.sched_getaffinity(0))} cores; "
          f"load {os.getloadavg()[0]:.1f}")
    for workload in args.workloads.split(","):
        timed = workload in ("small64", "library64", "control64")
        for seconds in (args.seconds.split(",") if timed else [""]):
            label = f"{workload}:{seconds}" if timed else workload
            for build in (builds[:1] if workload == "control64" else builds):
                results = [measure(build, label, seconds) for _ in range(args.runs)]
                trimmable = max(r["trimmable"] for r in results)
                where = "no module" if workload == "control64" else build
                for part in results[0]["more"]:
                    more = [r["more"][part] for r in results]
                    name = f"{label} {part}".strip()
                    print(f"{name:25} {statistics.median(more):6.0f} MiB more ({min(more):.0f} to {max(more):.0f}), "
                          f"trimmable at most {trimmable:.0f} MiB: {where}", flush=True)


if __name__ == "__main__":
    main()
