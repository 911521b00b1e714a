#!/usr/bin/env python3
"""Copies a pyenv standard library where the 3.14 oracle can read it.

    stdlib_copy.py MINOR LIST --cache DIR

pyodide (the 3.14 oracle) mounts the host folders of the paths it is given
but cannot reach pyenv's installation, so the 3.12 or 3.13 standard library
is copied once into DIR/stdlib-copy-3.MINOR (.py files only, test packages
included, site-packages left out) and LIST receives one copied path per line,
in sorted order.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import difftest  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("minor", type=int, choices=(12, 13))
    ap.add_argument("list")
    ap.add_argument("--cache", required=True)
    args = ap.parse_args()
    version = {12: "3.12.1", 13: "3.13.0"}[args.minor]
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    top = os.path.join(prefix, "lib", "python3.%d" % args.minor)
    dest = os.path.join(args.cache, "stdlib-copy-3.%d" % args.minor)
    files = []
    for src in difftest.library_files(top):
        dst = os.path.join(dest, os.path.relpath(src, top))
        if not os.path.exists(dst):
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(src, dst)
        files.append(dst)
    with open(args.list, "w", encoding="utf-8") as f:
        f.write("\n".join(files) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
