"""The module over every file of this interpreter's standard library.

usage: stdlib_sweep.py [ROOT]   (default: the running interpreter's library,
tests and test data included, site-packages left out)

Checks, against CPython itself:
- check_files gives the single TW002 row exactly for the files the decoding
  rule refuses (not UTF-8, or a coding declaration of another encoding on
  line 1 or 2; an encoding CPython itself refuses to use makes the file
  one that compile() refuses instead);
- it asks the host for its verdict exactly for the other files that
  CPython's compile() refuses, and for no file that compiles;
- check_files with jobs=1, with jobs=0, and check_source file by file give
  identical results.
The verdicts of compile() come from a process pool over the machine's cores.
"""

import codecs
import concurrent.futures
import io
import os
import sys
import time
import tokenize
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import Settings, core, validation  # noqa: E402

def undecodable(data):
    """The decoding rule, as CPython's tokenizer reads a file (the standard
    library's `tokenize.detect_encoding` follows it: a declaration on line 2
    counts only after a blank or comment-only line 1): the single TW002 row
    for bytes that are not UTF-8, or for a declaration of another encoding
    that CPython would use. A declaration CPython refuses to use at all (an
    unknown codec, another encoding after a byte-order mark, a codec that is
    not a text encoding) makes the file one that compile() refuses, whose
    verdict the host gives."""
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
    except SyntaxError as error:
        # Bytes of the first two lines that are not UTF-8 are undecodable
        # like any others; an unusable declaration is CPython's refusal.
        return str(error).startswith("invalid or missing encoding declaration")
    info = codecs.lookup(encoding)
    if not info._is_text_encoding:
        return False
    if info.name not in ("utf-8", "utf-8-sig"):
        return True
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return True
    return False


def compile_refuses(path):
    with open(path, "rb") as f:
        data = f.read()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            compile(data, path, "exec", dont_inherit=True)
        except (SyntaxError, ValueError):
            return True
    return False


def python_files(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__"))
        found.extend(os.path.join(folder, f) for f in sorted(files) if f.endswith(".py"))
    return found


def main():
    version = f"{sys.version_info.major}.{sys.version_info.minor}"
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(sys.prefix, "lib", f"python{version}")
    paths = python_files(root)
    contents = {}
    for p in paths:
        with open(p, "rb") as f:
            contents[p] = f.read()
    size = sum(len(c) for c in contents.values())

    started = time.perf_counter()
    want_tw002 = {p for p in paths if undecodable(contents[p])}
    candidates = [p for p in paths if p not in want_tw002]
    workers = len(os.sched_getaffinity(0))
    with concurrent.futures.ProcessPoolExecutor(workers) as pool:
        refused = list(pool.map(compile_refuses, candidates, chunksize=16))
    want_host = {p for p, r in zip(candidates, refused) if r}
    oracle_time = time.perf_counter() - started

    settings = Settings(select=["TW", "E", "F", ""])
    validation.reset()
    started = time.perf_counter()
    results = core.check_files(paths, settings, 0)
    run_time = time.perf_counter() - started
    got_host = {p for _, p in validation.calls}
    tw002 = [("TW002",)]
    got_tw002 = {p for p, r in zip(paths, results)
                 if r is not None and [row[3:4] for row in r] == tw002}

    failures = []
    for name, want, got in [("TW002", want_tw002, got_tw002), ("host call", want_host, got_host)]:
        for p in sorted(want - got):
            failures.append(f"{name} expected, not given: {p}")
        for p in sorted(got - want):
            failures.append(f"{name} given, not expected: {p}")
    if len(validation.calls) != len(got_host):
        failures.append("the host was asked twice about one file")

    if results != core.check_files(paths, settings, 1):
        failures.append("check_files: jobs=1 and jobs=0 differ")
    one_by_one = [core.check_source(p, contents[p], settings) for p in paths]
    for p, a, b in zip(paths, results, one_by_one):
        if a != b:
            failures.append(f"check_files and check_source differ: {p}")

    print(f"{len(paths)} files, {size / 1e6:.1f} MB under {root}: "
          f"{len(got_tw002)} TW002, {len(got_host)} host verdicts; "
          f"check_files {run_time:.2f} s, compile() oracle {oracle_time:.2f} s on {workers} cores")
    for line in failures:
        print(line)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
