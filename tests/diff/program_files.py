"""What the program generators share: their command line, and writing their
programs into a folder with the list of files that difftest.py --files reads.

A generator's output must depend only on its options, so a run first drops
the .py files an earlier run left in the folder (one with other options may
have named other files), and writes the list in the programs' order.
"""

import argparse
import os


def parse_args(**options):
    """--out DIR (required), then the generator's own whole-number options in
    the order given, each with its default (parse_args(count=2000, seed=2025))."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    for name, default in options.items():
        ap.add_argument("--" + name, type=int, default=default)
    return ap.parse_args()


def write_list(out, name, paths):
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write("\n".join(paths) + "\n")


def write_programs(out, programs):
    """Writes each (name, text) of `programs` as out/name.py and lists them
    all in out/list.txt; returns their paths in the same order."""
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.endswith(".py"):
            os.remove(os.path.join(out, old))
    paths = []
    for name, text in programs:
        path = os.path.join(out, name + ".py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        paths.append(path)
    write_list(out, "list.txt", paths)
    return paths
