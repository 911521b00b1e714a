#!/usr/bin/env python3
"""Checks that a selection of codes alone gives exactly the rows of every
code, filtered to that selection.

    lint_selections.py --twlint TWLINT [--minor 12,13,14] [--select A,B]...
                       [--seeds DIR]... [--products DIR] [--full-products DIR]
                       [--library NAME]... [--files LIST]... [--sample N[:K]]
                       [--show N] [--jobs J]

The lint pass runs only the families whose codes can be reported, and some
take shortcuts when their codes stand alone: no token copy without E701,
E702, E703 and F541, the scope checker skipped for the syntax checks where
no string can name a type, or where none could hold an f-string for F541
alone. A shortcut that skips too much loses rows that every code finds. For
each file and grammar this compares the rows of `--select S` with the rows
of every code whose code begins with S, for each selection S (the default
list holds each family alone and the codes with shortcuts of their own),
and prints the files where they differ.

Inputs as lint_old_new.py takes them (--seeds, --products, --library),
plus --files (a list of paths, one a line, such as build/corpus/tests-12.txt)
and the committed seeds of tests/diff/lint_seeds by default. --sample N[:K]
keeps every N-th library file, as lint_peers.py does (a full run, TW_FULL=1,
reads them whole), and --full-products DIR is --products on a full run only.
Exit 1 when any selection differs anywhere.
"""

import argparse
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import difftest  # noqa: E402
import lint_old_new  # noqa: E402
import lint_peers  # noqa: E402

# Each family alone, the syntax checks' codes that read the scope checker's
# decision of which strings are types (F722, F5, F6, F541: the one that also
# needs the tokens) and those that never do (F901), the scope codes, E7.
SELECTIONS = ("F5", "F6", "F722", "F901", "F541", "F4", "F8", "E7")
# A file-level row passes no selection: an undecodable file has it alone.
FILE_LEVEL = ("TW002",)


def rows_of(twlint, minor, files, select, jobs):
    """{path: Counter of (line, col, code, message)}, None for a refused file."""
    text = lint_peers.run_parallel(
        lambda chunk: [twlint, "--minor", str(minor)] + (["--select", select] if select else []) + ["--"] + chunk,
        files, jobs)
    out = {}
    for line in text.splitlines():
        if line.endswith(": None"):
            out[line[:-len(": None")]] = None
            continue
        m = lint_peers.ROW.match(line)
        if m:
            rows = out.setdefault(m.group(1), collections.Counter())
            if rows is not None:
                rows[(int(m.group(2)), int(m.group(3)), m.group(4), m.group(5))] += 1
    return out


def compare(twlint, minor, files, selections, jobs):
    """{selection: [(path, missing rows, extra rows)]} for one grammar."""
    every = rows_of(twlint, minor, files, None, jobs)
    found = {}
    for select in selections:
        alone = rows_of(twlint, minor, files, select, jobs)
        wrong = []
        prefixes = tuple(select.split(","))
        for path in files:
            whole, part = every.get(path, collections.Counter()), alone.get(path, collections.Counter())
            if whole is None or part is None:
                if (whole is None) != (part is None):
                    wrong.append((path, ["verdict"], []))
                continue
            expected = collections.Counter({r: n for r, n in whole.items()
                                            if r[2].startswith(prefixes) or r[2] in FILE_LEVEL})
            if expected != part:
                wrong.append((path, sorted((expected - part).elements()), sorted((part - expected).elements())))
        found[select] = wrong
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--twlint", required=True)
    ap.add_argument("--minor", default="12,13,14")
    ap.add_argument("--select", action="append", default=[],
                    help="a selection to check, comma-separated prefixes (repeatable; default: %s)"
                         % " ".join(SELECTIONS))
    ap.add_argument("--seeds", action="append", default=[], help="a folder of seeds (repeatable)")
    ap.add_argument("--products", metavar="DIR", help="write gen_form_products.py's programs to DIR and read them")
    ap.add_argument("--full-products", metavar="DIR", help="--products on a full run (TW_FULL=1) only")
    ap.add_argument("--library", action="append", default=[], choices=sorted(lint_old_new.LIBRARIES) + ["all"])
    ap.add_argument("--files", action="append", default=[], metavar="LIST", help="paths, one a line (repeatable)")
    ap.add_argument("--no-committed-seeds", action="store_true", help="leave out tests/diff/lint_seeds")
    ap.add_argument("--sample", default="1", help="every N-th library file (N[:K]); a full run reads all")
    ap.add_argument("--show", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=difftest.default_jobs())
    args = ap.parse_args()
    minors = [int(m) for m in args.minor.split(",")]
    step, offset = difftest.parse_sample(ap, args.sample)
    selections = args.select or list(SELECTIONS)
    if args.full_products and difftest.full_run():
        args.products = args.full_products

    sets = []
    if not args.no_committed_seeds:
        sets.append(("lint_seeds", lint_peers.seed_files()))
    for top in args.seeds:
        sets.extend(lint_old_new.seed_sets(top))
    if args.products:
        import gen_form_products
        gen_form_products.write(args.products, gen_form_products.build())
        sets.extend(lint_old_new.seed_sets(args.products))
    libraries = sorted(lint_old_new.LIBRARIES) if "all" in args.library else args.library
    for name in libraries:
        sets.append((name, difftest.sample(lint_old_new.library_files(name), step, offset)))
    for listing in args.files:
        with open(listing, encoding="utf-8") as f:
            sets.append((os.path.basename(listing), [p for p in f.read().splitlines() if p]))

    failed = False
    for minor in minors:
        checked = 0
        differ = False
        for name, files in sets:
            if not files:
                continue
            # Files that do not exist at this grammar (3.13's syntax) answer
            # None on both sides and count as agreeing.
            found = compare(args.twlint, minor, files, selections, args.jobs)
            checked += len(files)
            for select in selections:
                wrong = found[select]
                if not wrong:
                    continue
                failed = differ = True
                print("3.%d %s --select %s: %d of %d files differ from every code's rows"
                      % (minor, name, select, len(wrong), len(files)))
                for path, missing, extra in wrong[:args.show]:
                    print("  %s" % path)
                    for r in missing[:4]:
                        print("    only with every code: %s" % (r,))
                    for r in extra[:4]:
                        print("    only alone: %s" % (r,))
        print("3.%d: %d files, %d selections each%s" % (minor, checked, len(selections),
                                                        "" if differ else ": every selection alone agrees"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
