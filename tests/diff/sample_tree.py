#!/usr/bin/env python3
"""Links a fixed sample of a library into a folder of its own.

    sample_tree.py LIBRARY OUT --sample N[:K]

OUT (emptied first) gets a symbolic link to every N-th .py file of
LIBRARY's sorted paths, from the K-th, at the file's path relative to
LIBRARY; site-packages and __pycache__ are left out, as the sweeps over a
library leave them. A full run (TW_FULL=1) links every file. A test that
sweeps a whole folder (tests/module/stdlib_sweep.py) reads a sampled run's
share of the library through it, and all of it on a full run.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import difftest  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("out")
    ap.add_argument("--sample", default="1", help="N or N:K: every N-th file from the K-th (all on a full run)")
    args = ap.parse_args()
    step, offset = difftest.parse_sample(ap, args.sample)
    top = os.path.abspath(args.library)
    chosen = difftest.sample(difftest.library_files(top), step, offset)
    shutil.rmtree(args.out, ignore_errors=True)
    for path in chosen:
        link = os.path.join(args.out, os.path.relpath(path, top))
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(path, link)
    print("%d of the files under %s linked into %s" % (len(chosen), top, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
