"""CPython's parse throughput over its own standard library, for comparison
with tw_bench's BM_ParseStdlib: compile(..., ast.PyCF_ONLY_AST) on every .py
file (test packages included), best of three runs, in MB/s.

    $(pyenv prefix 3.12.1)/bin/python3.12 tests/bench/parse_bench_cpython.py
"""

import ast
import os
import sys
import sysconfig
import time
import warnings


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else sysconfig.get_paths()["stdlib"]
    texts = []
    for d, dirs, names in os.walk(top):
        dirs[:] = [x for x in dirs if x not in ("site-packages", "__pycache__")]
        for n in names:
            if n.endswith(".py"):
                raw = open(os.path.join(d, n), "rb").read()
                if raw.startswith(b"\xef\xbb\xbf"):
                    raw = raw[3:]
                try:
                    texts.append(raw.decode("utf-8"))
                except UnicodeDecodeError:
                    pass
    size = sum(len(t.encode("utf-8")) for t in texts)
    warnings.simplefilter("ignore")
    best = None
    for _ in range(3):
        start = time.perf_counter()
        for t in texts:
            try:
                compile(t, "<bench>", "exec", ast.PyCF_ONLY_AST)
            except SyntaxError:
                pass
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("%d files, %.1f MB, %.3f s, %.1f MB/s" % (len(texts), size / 1e6, best, size / 1e6 / best))


if __name__ == "__main__":
    main()
