"""Checks every Python file of a tree with the built module and prints what
a user wants to know: how many files, the rows per code, the files handed
back to the host, and the time it took.

usage: tools/check_tree.py [TREE] [--build DIR] [--jobs N] [--select PREFIX ...]

TREE defaults to the installed CPython 3.12 standard library. The module is
imported from the build folder (default: build/); files the native front end
refuses get the verdict of the stand-in host in tests/module/host, which
asks CPython's own compile(). Needs Python 3.12 or later, as the module
does; under an older interpreter the script runs itself again with pyenv's
3.12.1.
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pyenv_312():
    pyenv = shutil.which("pyenv") or os.path.expanduser("~/.pyenv/bin/pyenv")
    try:
        return subprocess.run([pyenv, "prefix", "3.12.1"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


def reexec_with_312():
    prefix = pyenv_312()
    if prefix is None:
        sys.exit("check_tree.py needs Python 3.12 or later (the module's stable ABI)")
    python = os.path.join(prefix, "bin", "python3.12")
    os.execv(python, [python, *sys.argv])


def installed_312_library():
    prefix = sys.base_prefix if sys.version_info[:2] == (3, 12) else pyenv_312()
    return os.path.join(prefix or sys.base_prefix, "lib", "python3.12")


def python_files(tree):
    if os.path.isfile(tree):
        return [tree]
    found = []
    for folder, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if d not in ("site-packages", "__pycache__", ".git"))
        found.extend(os.path.join(folder, f) for f in sorted(files) if f.endswith(".py"))
    return found


def main():
    if sys.version_info < (3, 12):
        reexec_with_312()
    # A file name that is not valid in the locale's encoding (os.listdir
    # gives it with lone surrogates) prints as its bytes, as ls prints it,
    # instead of ending the run once every file was checked.
    sys.stdout.reconfigure(errors="surrogateescape")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree", nargs="?", default=installed_312_library())
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--jobs", type=int, default=0, help="worker threads (0: one per core)")
    parser.add_argument("--select", nargs="+", default=["TW"], help="enabled code prefixes")
    args = parser.parse_args()
    # os.walk would take a missing folder for an empty one and report
    # "0 files" as if all were well.
    if not os.path.exists(args.tree):
        sys.exit(f"check_tree.py: {args.tree}: no such file or folder")
    if os.path.isdir(args.tree) and not os.access(args.tree, os.R_OK | os.X_OK):
        sys.exit(f"check_tree.py: {args.tree}: the folder cannot be read")
    sys.path[:0] = [os.path.abspath(args.build), os.path.join(ROOT, "tests", "module", "host")]
    import tidewright_core as core
    from tidewright.models import Settings

    paths = python_files(args.tree)
    size = sum(os.path.getsize(p) for p in paths)
    started = time.perf_counter()
    results = core.check_files(paths, Settings(select=args.select), args.jobs)
    elapsed = time.perf_counter() - started

    per_code = collections.Counter()
    severities = {}
    handed_back = []
    clean = 0
    for path, rows in zip(paths, results):
        if rows is None:
            handed_back.append(path)
            continue
        clean += not rows
        for _, _, _, code, severity, _ in rows:
            per_code[code] += 1
            severities[code] = severity

    print(f"tidewright_core {core.__version__} (grammar {core.PYTHON_GRAMMAR}) on {args.tree}")
    print(f"{len(paths)} files, {size / 1e6:.1f} MB in {elapsed:.2f} s "
          f"({size / 1e6 / elapsed:.1f} MB/s); {clean} files without rows")
    print(f"{sum(per_code.values())} rows:")
    for code, count in sorted(per_code.items()):
        print(f"  {code}  {severities[code]:<7}  {count}")
    if handed_back:
        print(f"{len(handed_back)} files left to the host (it compiles them itself):")
        for path in handed_back[:10]:
            print(f"  {os.path.relpath(path, args.tree) if os.path.isdir(args.tree) else path}")
        if len(handed_back) > 10:
            print(f"  ... and {len(handed_back) - 10} more")


if __name__ == "__main__":
    main()
