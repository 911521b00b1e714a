"""Cost per MB of one large snapshot, from 1 to 16 MB: whether the module's
calls stay linear in the size of one file.

usage: python3.12 tests/bench/size_bench.py [--build DIR] [--base DIR] [--root DIR]
                                            [--sizes 1,2,4,8,16] [--kinds same,joined]
                                            [--shapes globals,nonlocals,methods,one_global,locals]
                                            [--functions 4000,16000,64000,128000]
                                            [--calls lint,check,format] [--repeat N] [--write DIR]

Two kinds of snapshot, each built up to every size:

- same: one module of the standard library (--module, default
  collections/__init__.py) repeated, so that every name is bound, imported
  and read again and again in one module scope;
- joined: different files of the standard library joined one after the
  other, in a fixed order mixed by a hash of their paths so that every size
  holds a similar mix. Files that CPython refuses alone, that hold a
  `from __future__` import (which must come first) or a module-level
  `global` statement, or that declare an encoding, are left out; the joined
  text is compiled by CPython and any file it still blames is left out too.

For each snapshot, the best of --repeat calls of lint_files (jobs=1,
every code selected), check_source and format_text, in CPU seconds of the
process per MB (CPU time is far less disturbed than wall time by other load
on a shared machine, though a loaded machine still slows large snapshots
more than small ones: quote figures taken on a quiet one); in brackets the
cost per MB against that of the smallest size. The calls go in rounds, one
call of every snapshot per round, so that a change of load during the run
falls on every size alike.

Each size of the joined kind holds other files than the smallest, and the
library's files differ in cost per MB by up to two times, so the largest
joined snapshot is also cut, at its files' boundaries, into pieces of the
smallest size, each called alone: the line "pieces" gives their cost per
MB, and "whole / pieces" the cost of the same text in one file against the
same text in pieces, which only the size of one file can explain.

More kinds, chosen with --shapes instead of --kinds, are generated
programs of many small scopes, built for every count of --functions; the
first three once cost functions x names (a scope copied the name sets of
its parent), the last two are for comparison:

- globals: functions each declaring a global of their own
  (`def f7():` / `global g7` / `g7 = 1`);
- nonlocals: one function holding the functions, each declaring a nonlocal
  of its own (`v7 = 0` / `def f7():` / `nonlocal v7` / `v7 = 1`);
- methods: the same nonlocals as methods of one class inside the function;
- one_global: the functions of `globals` all declaring the same name (a
  cost that never depended on the number of names);
- locals: the functions of `globals` binding a local of their own instead
  (`def f7():` / `v7 = 1` / `return v7`), as many distinct names, which no
  scope passes on.

With --base DIR a second build of the module (say, of the code before a
change) is timed in the same rounds, each call of each snapshot by both
builds one after the other; each line then gives both costs and their ratio.

With --write DIR the snapshots are also written there (same-4.py,
joined-16.py, ...) for twlint and perf. A benchmark, not a test: it asserts
nothing.
"""

import argparse
import os
import re
import sys
import time
import warnings
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MB = 1 << 20

_SKIP = re.compile(rb"^(from\s+__future__\s+import|global\s)", re.M)
_CODING = re.compile(rb"^[ \t\f]*#.*?coding[:=]")


def library_files(root):
    paths = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
        paths.extend(os.path.join(folder, f) for f in sorted(files) if f.endswith(".py"))
    return paths


def usable(raw, path):
    if _SKIP.search(raw) or any(_CODING.match(l) for l in raw.split(b"\n", 2)[:2]):
        return False
    if raw.startswith(b"\xef\xbb\xbf"):
        return False
    try:
        raw.decode("utf-8")
        compile(raw, path, "exec", dont_inherit=True)
    except (SyntaxError, ValueError, UnicodeDecodeError, RecursionError, MemoryError):
        return False
    return True


def joined_pieces(root):
    """Usable files of the library in a fixed mixed order, each ending with a line end."""
    rel = lambda p: os.path.relpath(p, root).encode()
    pieces = []
    for p in sorted(library_files(root), key=lambda p: (zlib.crc32(rel(p)), p)):
        with open(p, "rb") as f:
            raw = f.read()
        if not usable(raw, p):
            continue
        if not raw.endswith(b"\n"):
            raw += b"\n"
        pieces.append(raw)
    return pieces


def build(pieces, size):
    """Joins pieces (cycling) until `size` bytes; CPython must accept the result.
    Returns the text and the pieces it is made of."""
    pieces = list(pieces)
    while True:
        chosen, total, i = [], 0, 0
        while total < size:
            chosen.append(pieces[i % len(pieces)])
            total += len(chosen[-1])
            i += 1
        text = b"".join(chosen)
        try:
            compile(text, "<joined>", "exec", dont_inherit=True)
            return text, chosen
        except SyntaxError as e:
            # Leave out the file the error points into and try again.
            line, start = e.lineno or 1, 1
            for k, piece in enumerate(chosen):
                n = piece.count(b"\n")
                if line < start + n:
                    break
                start += n
            bad = chosen[k]
            print(f"  left out a file that breaks the joined text: {e.msg} ({len(bad)} bytes)",
                  file=sys.stderr)
            pieces = [p for p in pieces if p is not bad]


def cut(chosen, size):
    """The files of a snapshot grouped into texts of at least `size` bytes."""
    out, group, total = [], [], 0
    for piece in chosen:
        group.append(piece)
        total += len(piece)
        if total >= size:
            out.append(b"".join(group))
            group, total = [], 0
    if group:
        out.append(b"".join(group))
    return out


def shape_text(shape, functions):
    """A generated program of `functions` small scopes (see the docstring)."""
    out = []
    if shape in ("globals", "one_global"):
        for i in range(functions):
            g = f"g{i}" if shape == "globals" else "g"
            out.append(f"def f{i}():\n    global {g}\n    {g} = 1\n")
    elif shape == "locals":
        for i in range(functions):
            out.append(f"def f{i}():\n    v{i} = 1\n    return v{i}\n")
    elif shape == "nonlocals":
        out.append("def outer():\n")
        for i in range(functions):
            out.append(f"    v{i} = 0\n    def f{i}():\n        nonlocal v{i}\n        v{i} = 1\n")
        out.append("    return f0\n")
    elif shape == "methods":
        out.append("def outer():\n")
        out.extend(f"    v{i} = 0\n" for i in range(functions))
        out.append("    class C:\n")
        for i in range(functions):
            out.append(f"        def m{i}(self):\n            nonlocal v{i}\n            v{i} = 1\n")
        out.append("    return C\n")
    else:
        raise SystemExit(f"unknown shape: {shape}")
    return "".join(out).encode()


def load(build):
    """The module built in `build`, loaded under its own name but apart from
    any other build loaded before."""
    import importlib.machinery
    import importlib.util

    path = os.path.join(os.path.abspath(build), "tidewright_core.abi3.so")
    loader = importlib.machinery.ExtensionFileLoader("tidewright_core", path)
    spec = importlib.util.spec_from_file_location("tidewright_core", path, loader=loader)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--base", metavar="DIR", help="a second build, timed in the same rounds")
    parser.add_argument("--root", default=os.path.join(sys.prefix, "lib", "python3.12"))
    parser.add_argument("--module", default="collections/__init__.py")
    parser.add_argument("--sizes", default="1,2,4,8,16")
    parser.add_argument("--kinds", default="same,joined")
    parser.add_argument("--shapes", default="", help="generated kinds instead of --kinds")
    parser.add_argument("--functions", default="4000,16000,64000,128000")
    parser.add_argument("--calls", default="lint,check,format")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--write", metavar="DIR")
    args = parser.parse_args()
    warnings.simplefilter("ignore")  # the library's own SyntaxWarnings
    sys.path[:0] = [os.path.join(ROOT, "tests", "module", "host")]
    from tidewright.models import Settings

    builds = [("", load(args.build))]
    if args.base:
        builds.append(("base ", load(args.base)))
    settings = Settings(select=["TW"])
    sizes = [float(s) for s in args.sizes.split(",")]
    kinds = {
        "lint": lambda core, path, raw, text: core.lint_files([(path, raw)], [""], [], 1),
        "check": lambda core, path, raw, text: core.check_source(path, raw, settings),
        "format": lambda core, path, raw, text: core.format_text(text, path),
    }
    wanted = [c for c in args.calls.split(",") if c]
    # Every timed call: (label, call kind) -> function of the snapshot.
    calls = {(label, kind): (lambda f, core: lambda path, raw, text: f(core, path, raw, text))(kinds[kind], core)
             for label, core in builds for kind in wanted}

    def best_per_mb(entries):
        """Best CPU seconds per MB of each call on each (name, raw, text), in rounds."""
        best = {(name, call): float("inf") for name, _, _ in entries for call in calls}
        for name, raw, text in entries:
            for label, core in builds:
                kinds["lint"](core, name, raw, text)  # warm the tables and the page cache
        for _ in range(args.repeat):
            for name, raw, text in entries:
                for call in calls:
                    started = time.process_time()
                    result = calls[call](name, raw, text)
                    spent = time.process_time() - started
                    del result
                    best[name, call] = min(best[name, call], spent / (len(raw) / MB))
        return best

    def cells(best, name, first):
        out = []
        for kind in wanted:
            for label, _ in builds:
                per_mb = best[name, (label, kind)]
                out.append(f"{label}{kind} {per_mb:.3f} s/MB ({per_mb / best[first, (label, kind)]:.2f} x)")
            if args.base:
                out.append(f"{kind} / base {best[name, ('', kind)] / best[name, ('base ', kind)]:.2f}")
        return ", ".join(out)

    def write(name, raw):
        if args.write:
            os.makedirs(args.write, exist_ok=True)
            with open(os.path.join(args.write, name), "wb") as f:
                f.write(raw)

    def report(entries, name_width):
        best = best_per_mb(entries)
        for name, raw, _ in entries:
            print(f"{name:>{name_width}} {len(raw) / MB:6.2f} MB: " + cells(best, name, entries[0][0]), flush=True)

    print(f"load before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cpus")
    for shape in [s for s in args.shapes.split(",") if s]:
        entries = []
        for functions in [int(n) for n in args.functions.split(",")]:
            raw = shape_text(shape, functions)
            name = f"{shape}-{functions}.py"
            write(name, raw)
            entries.append((name, raw, raw.decode("utf-8")))
        report(entries, 20)
    for kind in args.kinds.split(",") if not args.shapes else []:
        if kind == "same":
            with open(os.path.join(args.root, args.module), "rb") as f:
                pieces = [f.read()]
        else:
            pieces = joined_pieces(args.root)
        entries, chosen = [], None
        for size in sizes:
            raw, chosen = build(pieces, int(size * MB))
            name = f"{kind}-{size:g}.py"
            write(name, raw)
            entries.append((name, raw, raw.decode("utf-8")))
        report(entries, 14)
        if kind == "joined" and len(entries) > 1:
            parts = cut(chosen, int(sizes[0] * MB))
            part_entries = [(f"piece-{i}.py", p, p.decode("utf-8")) for i, p in enumerate(parts)]
            # The whole goes in the same rounds as its pieces, so that both
            # run under the same load and after the same calls.
            whole = entries[-1]
            part_best = best_per_mb(part_entries + [whole])
            line = []
            for kind in wanted:
                for label, _ in builds:
                    call = (label, kind)
                    # Time of each piece, summed, over the bytes of all.
                    spent = sum(part_best[n, call] * len(p) / MB for n, p, _ in part_entries)
                    per_mb = spent / (sum(len(p) for p in parts) / MB)
                    ratio = part_best[whole[0], call] / per_mb
                    line.append(f"{label}{kind} {per_mb:.3f} s/MB, whole {part_best[whole[0], call]:.3f} s/MB, "
                                f"whole / pieces {ratio:.2f} x")
            print(f"{'pieces':>14} {len(parts):3d} of {sizes[0]:g} MB: " + ", ".join(line), flush=True)
    print(f"load after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
