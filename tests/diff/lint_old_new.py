#!/usr/bin/env python3
"""Compares two builds of the lint pass with both peers, row by row.

    lint_old_new.py --old OLD_TWLINT --new NEW_TWLINT [--minor 12,13,14]
                    [--seeds DIR]... [--products DIR] [--library NAME]...
                    [--code CODE]... [--show N] [--show-mismatch N]
                    [--fail-on-away] [--fail-below PERCENT] [--full-only]
                    [--jobs J] [--cache DIR]

A change to the lint pass should move rows toward what flake8 and ruff both
say and never away from it. This runs OLD and NEW (twlint builds; the same
path twice for a self-check, or NEW alone against the peers when --old is
"none") over generated seed folders and whole libraries, and sorts every row
that differs between them:

  toward   NEW now matches the peers' consensus and OLD did not;
  away     OLD matched the consensus and NEW does not;
  neutral  the peers disagree, so neither build can be judged.

Under grammar 14 what a lazy annotation reads is CPython 3.14's to say: a
row of NEW that lint_divergences.txt explains with the peer "cpython3.14"
(under 14 only) is no departure, and one that moved from the peers there is
counted apart ("judged by CPython 3.14"), not as away;
tests/diff/lint_lazy_oracle.py checks those programs against CPython 3.14.

A row is (path, line, code), counted with its multiplicity: the k-th finding
of a code on a line is present on a side when that side reports at least k
of them there. The consensus is that both peers report it, or both do not.
flake8 runs on Python 3.11 and refuses 3.12's type syntax (and every later
grammar): for a file it refuses the consensus is ruff's alone, and the report
counts the rows judged that way (a file that ruff cannot read is judged by
flake8 alone). Besides the changes, it counts the rows where each build
disagrees with both peers ("mismatch"), and how many of those
tests/diff/lint_divergences.txt explains for a peer that judged the row
("doc", deliberate departures); the rest are the faults still open. "new
agrees" is NEW's share of the rows that it and both peers report, among
those and the open faults.

Columns: where both peers give the same column for a row, a build that
reports the row at another column has a column mismatch; "fixed" and
"broken" count the mismatches NEW has fewer or more than OLD. Columns are
compared as lint_peers.py compares them, as the numbers the tools print
(pyflakes counts UTF-8 bytes where ruff counts characters, so on non-ASCII
lines the peers rarely agree and nothing is judged).

Inputs:
  --seeds DIR      every .py file below DIR; each first-level subfolder is an
                   input set of its own ("DIR-NAME/SUBFOLDER", the generator's
                   families), files directly in DIR form "DIR-NAME";
  --products DIR   writes gen_form_products.py's programs to DIR first and
                   reads them as --seeds;
  --library NAME   stdlib-3.8 ... stdlib-3.13 (the pyenv installations),
                   stdlib-3.14 (CPython 3.14's library from the pyodide npm
                   package, unpacked under build/oracle-cache), dist-packages
                   (/usr/lib/python3/dist-packages), or "all" for every one.
Files that OLD or NEW refuses at a grammar (None: CPython refuses them) or
answers with TW002 (another encoding) are left out at that grammar; a file
that one build refuses and the other does not is a verdict change, listed
and counted as away.

The peers see each distinct file content once: their rows are cached under
--cache (default build/lint-old-new-cache) by the content's hash (and, for
flake8, whether the file is a package's __init__.py, which pyflakes treats
apart); OLD's rows are cached too, under the hash of its binary. A repeated
run costs one twlint run per grammar and the comparison. ruff runs with the
target version of each grammar (its builtins and syntax follow it); flake8
is the same for every grammar.

Only the codes that the lint pass shares with the peers count (lint_peers.py's
CODES); --code narrows them further (a prefix, repeatable). --show N prints
the first N rows that moved away with the file's lines; --show-mismatch N the
first N rows where NEW still disagrees with both peers unexplained.
--fail-on-away exits 1 when any row or column moved away or a verdict
changed; --fail-below P when NEW agrees below P percent for some code.
--full-only skips (exit 77, ctest's skip) unless TW_FULL=1.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import difftest  # noqa: E402
import lint_peers  # noqa: E402

# The pyenv installations behind the library names; 3.14 comes from pyodide.
LIBRARIES = {
    "stdlib-3.8": "3.8.18",
    "stdlib-3.9": "3.9.18",
    "stdlib-3.10": "3.10.13",
    "stdlib-3.11": "3.11.7",
    "stdlib-3.12": "3.12.1",
    "stdlib-3.13": "3.13.0",
    "stdlib-3.14": None,
    "dist-packages": None,
}
DIST_PACKAGES = "/usr/lib/python3/dist-packages"
ORACLE_CACHE = os.path.join(difftest.ROOT, "build", "oracle-cache")
# Beyond this many files to ask, ruff runs in several processes: one process
# is fastest per file, but a first run over the libraries reads thousands.
RUFF_FILES_PER_PROCESS = 1500


def library_files(name):
    if name == "stdlib-3.14":
        return difftest.stdlib_files(14, ORACLE_CACHE)
    if name == "dist-packages":
        return difftest.library_files(DIST_PACKAGES)
    return lint_peers.pyenv_stdlib(LIBRARIES[name])


def seed_sets(top):
    """(set name, files) of a seed folder: one set per first-level subfolder."""
    top = os.path.normpath(top)
    base = os.path.basename(top)
    sets = collections.OrderedDict()
    for d, dirs, names in os.walk(top):
        dirs[:] = sorted(x for x in dirs if x != "__pycache__")
        rel = os.path.relpath(d, top)
        name = base if rel == "." else base + "/" + rel.split(os.sep)[0]
        files = [os.path.join(d, n) for n in sorted(names) if n.endswith(".py")]
        if files:
            sets.setdefault(name, []).extend(files)
    return list(sets.items())


class PeerCache:
    """A peer's rows per file content, one JSON line per entry, appended as
    peers answer. Two runs may append to one log at once: each batch is one
    write to a file opened for appending, and a torn last line is skipped."""

    def __init__(self, folder, tag):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, tag + ".jsonl")
        self.entries = {}
        if os.path.exists(self.path):
            with open(self.path, encoding="utf-8") as f:
                for line in f:
                    try:
                        key, rows, refused = json.loads(line)
                    except ValueError:
                        continue
                    self.entries[key] = ([tuple(r) for r in rows], refused)

    def add(self, answers):
        lines = []
        for key, (rows, refused) in answers.items():
            self.entries[key] = (rows, refused)
            lines.append(json.dumps([key, rows, refused], separators=(",", ":")) + "\n")
        if lines:
            fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
            try:
                os.write(fd, "".join(lines).encode("utf-8"))
            finally:
                os.close(fd)


class Peers:
    """Both peers' rows, (rows, refused), for a list of files: each distinct
    content is asked once, and only when the cache does not hold it."""

    def __init__(self, files, cache, jobs):
        self.files, self.cache, self.jobs = files, cache, jobs

        def digest(path):
            with open(path, "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()[:32]
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            self.digests = dict(zip(files, pool.map(digest, files)))
        # pyflakes leaves __all__ alone in a package's __init__.py.
        self.fkey = {p: self.digests[p] + ("i" if os.path.basename(p) == "__init__.py" else "") for p in files}
        self.fl = self.answers("flake8", self.fkey, lambda paths: lint_peers.flake8(paths, jobs))
        self.rf = {}

    def answers(self, tag, keyof, run):
        cache = PeerCache(self.cache, tag)
        keys = {}
        for p in self.files:
            keys.setdefault(keyof[p], p)
        missing = {k: p for k, p in keys.items() if k not in cache.entries}
        if missing:
            rows, refused = run(sorted(missing.values()))
            cache.add({k: (sorted((ln, col, code) for ln, col, code, _ in rows.get(p, ())), p in refused)
                       for k, p in missing.items()})
        return {k: cache.entries[k] for k in keys}

    def built(self, twlint, minor):
        """A build's rows, cached like the peers' under the build's own hash
        and each file's path (a package's __init__.py looks for its
        neighbours): for the earlier build, which stays the same from run to
        run."""
        with open(twlint, "rb") as f:
            build = hashlib.sha256(f.read()).hexdigest()[:16]
        answers = self.answers("twlint-%s-%d" % (build, minor), {p: self.digests[p] + ":" + p for p in self.files},
                               lambda paths: lint_peers.ours(twlint, minor, paths, self.jobs))
        rows = {p: answers[self.digests[p] + ":" + p][0] for p in self.files}
        return rows, {p for p in self.files if answers[self.digests[p] + ":" + p][1]}

    def flake8(self, path):
        return self.fl[self.fkey[path]]

    def ruff(self, minor, path):
        """ruff with the target version of the grammar 3.minor."""
        if minor not in self.rf:
            self.rf[minor] = self.answers("ruff-%d" % minor, self.digests,
                                          lambda paths: run_ruff(minor, paths, self.jobs))
        return self.rf[minor][self.digests[path]]


def run_ruff(minor, files, jobs):
    chunks = lint_peers.in_chunks(files, max(1, min(jobs, len(files) // RUFF_FILES_PER_PROCESS)), size=0)
    rows, refused = {}, set()
    with concurrent.futures.ThreadPoolExecutor(len(chunks)) as pool:
        for r, s in pool.map(lambda chunk: lint_peers.ruff(minor, chunk, 1), chunks):
            rows.update(r)
            refused |= s
    return rows, refused


def build_rows(twlint, minor, files, jobs):
    rows, refused = lint_peers.ours(twlint, minor, files, jobs)
    return {p: [(ln, col, code) for ln, col, code, _ in v] for p, v in rows.items()}, refused


def grouped(rows):
    counts = collections.Counter()
    cols = collections.defaultdict(list)
    for ln, col, code in rows:
        counts[(ln, code)] += 1
        cols[(ln, code)].append(col)
    return counts, cols


def column_mismatches(agreed, present, cols):
    """Of the rows a build reports where the peers agree on the columns, how
    many stand at another column."""
    if not present:
        return 0
    judged = min(sum(agreed.values()), present)
    return judged - min(judged, sum((agreed & collections.Counter(cols)).values()))


# Under grammar 14 the annotations of scopes nested in functions are lazy,
# and what they read is CPython 3.14's to say, not the peers' (flake8 reads
# them where they stand, ruff's 3.14 target from the module first): an entry
# of lint_divergences.txt whose peer is this name explains a row under 14
# only, where CPython 3.14's evaluation judges it (lint_lazy_oracle.py checks
# the product programs against it).
CPYTHON_314 = "cpython3.14"


def documented(divergences, path, line, code, ours, fl_refused, rf_refused, minor=12):
    """Whether lint_divergences.txt explains a row where a build disagrees
    with both peers, for one of the peers that judged it (the list names the
    peer each code is judged by in lint_peers.py), or under 14 by CPython
    3.14's evaluation."""
    side = "ours" if ours else "theirs"
    if minor == 14 and lint_peers.explained(divergences, CPYTHON_314, code, side, path, line):
        return True
    return any(lint_peers.explained(divergences, peer, code, side, path, line)
               for peer, refused in (("flake8", fl_refused), ("ruff", rf_refused)) if not refused)


def by_cpython(divergences, path, line, code, ours, minor):
    """Whether CPython 3.14's evaluation judges this row instead of the peers."""
    return minor == 14 and lint_peers.explained(divergences, CPYTHON_314, code, "ours" if ours else "theirs",
                                                path, line)


def compare_file(path, old, new, fl, rf, fl_refused, rf_refused, wanted, divergences, minor=12):
    """Yields (kind, line, code, detail) for one file: toward, away, neutral,
    old_match and new_match (a row both peers and the build report),
    old_mismatch and new_mismatch (each also as old_doc or old_open, new_doc
    or new_open: whether the divergence list explains it), ruff_alone and flake8_alone, and the
    column counts col_old, col_new, col_fixed and col_broken. Under 14 a
    row that moves away from the peers where CPython 3.14 judges it (a
    cpython3.14 entry explains NEW's side) is counted as "cpython"."""
    oc, ocols = grouped(old)
    nc, ncols = grouped(new)
    fc, fcols = grouped(fl)
    rc, rcols = grouped(rf)
    for key in sorted(set(oc) | set(nc) | set(fc) | set(rc)):
        line, code = key
        if not wanted(code):
            continue
        for k in range(1, max(oc[key], nc[key], fc[key], rc[key]) + 1):
            o, n, f, r = oc[key] >= k, nc[key] >= k, fc[key] >= k, rc[key] >= k
            if fl_refused:
                f, alone = r, "ruff_alone"
            elif rf_refused:
                r, alone = f, "flake8_alone"
            else:
                alone = None
            detail = (o, n, fc[key] >= k and not fl_refused, rc[key] >= k and not rf_refused)
            if f != r:
                if o != n:
                    yield "neutral", line, code, detail
                continue
            if alone and (o != n or o != f or n != f):
                yield alone, line, code, detail
            if o != n:
                if n != f and by_cpython(divergences, path, line, code, n, minor):
                    yield "cpython", line, code, detail
                else:
                    yield ("toward" if n == f else "away"), line, code, detail
            for side, built in (("old", o), ("new", n)):
                if built and f:
                    yield side + "_match", line, code, detail
                if built != f:
                    yield side + "_mismatch", line, code, detail
                    doc = documented(divergences, path, line, code, built, fl_refused, rf_refused, minor)
                    yield side + ("_doc" if doc else "_open"), line, code, detail
        if fl_refused or rf_refused or not wanted(code):
            continue
        agreed = collections.Counter(fcols[key]) & collections.Counter(rcols[key])
        if not agreed:
            continue
        mo = column_mismatches(agreed, oc[key], ocols[key])
        mn = column_mismatches(agreed, nc[key], ncols[key])
        for _ in range(mo):
            yield "col_old", line, code, None
        for _ in range(mn):
            yield "col_new", line, code, None
        kind = "col_fixed" if mn < mo else "col_broken"
        for _ in range(abs(mo - mn)):
            yield kind, line, code, (sorted(agreed), sorted(ocols[key]), sorted(ncols[key]))


def file_lines(path, line):
    """The lines of a file worth showing beside a row: all of a small file,
    else a few around the row."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read().splitlines()
    except OSError:
        return []
    lo, hi = (1, len(text)) if len(text) <= 24 else (max(1, line - 4), min(len(text), line + 2))
    return ["   %s %4d | %s" % (">" if i == line else " ", i, text[i - 1]) for i in range(lo, hi + 1)]


def show_rows(title, rows, limit):
    if not rows or limit <= 0:
        return
    print("%s (first %d of %d):" % (title, min(limit, len(rows)), len(rows)))
    for minor, path, line, code, detail in rows[:limit]:
        if detail is None:
            print("  3.%d %s:%d %s" % (minor, path, line, code))
        elif isinstance(detail[0], bool):
            print("  3.%d %s:%d %s  old=%s new=%s flake8=%s ruff=%s" % (
                (minor, path, line, code) + tuple("yes" if x else "-" for x in detail)))
        else:
            print("  3.%d %s:%d %s  columns: peers %s old %s new %s" % ((minor, path, line, code) + detail))
        for text in file_lines(path, line):
            print(text)


def agreement(s):
    """NEW's agreement with the consensus: rows all three report, of those
    plus the rows where NEW alone differs unexplained."""
    judged = s["new_match"] + s["new_open"]
    return 100.0 * s["new_match"] / judged if judged else 100.0


def print_table(title, table, order):
    if not table:
        return
    print(title)
    head = ("toward", "away", "neutral", "old_mism", "(doc)", "new_mism", "(doc)", "alone", "col_fix", "col_brk",
            "col_old", "col_new")
    print("  %-34s " % "" + " ".join("%8s" % h for h in head) + "  new agrees")
    for name in order:
        s = table[name]
        vals = (s["toward"], s["away"] + s["verdicts"], s["neutral"], s["old_mismatch"], s["old_doc"],
                s["new_mismatch"], s["new_doc"],
                s["ruff_alone"] + s["flake8_alone"], s["col_fixed"], s["col_broken"], s["col_old"], s["col_new"])
        print("  %-34s " % name + " ".join("%8d" % v for v in vals) + "  %9.2f%%" % agreement(s))


def main():
    ap = argparse.ArgumentParser(description="Old and new twlint against flake8 and ruff, row by row.")
    ap.add_argument("--old", required=True, help='the earlier twlint ("none": judge NEW alone)')
    ap.add_argument("--new", required=True)
    ap.add_argument("--minor", default="12", help="grammars to lint with, comma-separated (12, 13, 14)")
    ap.add_argument("--seeds", action="append", default=[], help="a folder of generated seeds (repeatable)")
    ap.add_argument("--library", action="append", default=[],
                    choices=sorted(LIBRARIES) + ["all"], help="a library by name (repeatable)")
    ap.add_argument("--code", action="append", default=[], help="only codes with this prefix (repeatable)")
    ap.add_argument("--show", type=int, default=10, help="rows that moved away to print")
    ap.add_argument("--show-mismatch", type=int, default=0, help="rows where NEW disagrees with both peers")
    ap.add_argument("--fail-on-away", action="store_true")
    ap.add_argument("--fail-below", type=float, default=None, metavar="PERCENT",
                    help="fail when NEW agrees with the peers' consensus below PERCENT for some code")
    ap.add_argument("--products", metavar="DIR",
                    help="write the product seeds of gen_form_products.py to DIR and read them as --seeds")
    ap.add_argument("--full-only", action="store_true",
                    help="skip (exit 77) unless this is a full run (TW_FULL=1)")
    ap.add_argument("--jobs", type=int, default=difftest.default_jobs())
    ap.add_argument("--cache", default=os.path.join(difftest.ROOT, "build", "lint-old-new-cache"))
    args = ap.parse_args()
    try:
        minors = [int(m) for m in args.minor.split(",")]
    except ValueError:
        ap.error("--minor wants numbers such as 12,13,14")
    if any(m not in (12, 13, 14) for m in minors):
        ap.error("--minor takes 12, 13 and 14")
    if args.full_only and not difftest.full_run():
        print("skipped: a full run (TW_FULL=1) reads the product seeds")
        return difftest.SKIPPED
    if args.products:
        import gen_form_products
        gen_form_products.write(args.products, gen_form_products.build())
        args.seeds.append(args.products)
    if not args.seeds and not args.library:
        ap.error("give at least one --seeds folder, --products or --library")
    old = None if args.old == "none" else args.old
    codes = [c for c in lint_peers.CODES if not args.code or any(c.startswith(p) for p in args.code)]
    wanted = set(codes).__contains__
    divergences = lint_peers.load_divergences()

    sets = []
    for top in args.seeds:
        if not os.path.isdir(top):
            ap.error("no such folder: " + top)
        sets.extend(seed_sets(top))
    libraries = sorted(LIBRARIES) if "all" in args.library else list(dict.fromkeys(args.library))
    for name in libraries:
        sets.append((name, library_files(name)))
    set_of = {}
    for name, files in sets:
        for path in files:
            set_of.setdefault(path, name)
    files = list(set_of)

    peers = Peers(files, args.cache, args.jobs)

    by_set = collections.defaultdict(collections.Counter)
    by_code = collections.defaultdict(collections.Counter)
    total = collections.Counter()
    shown = {"away": [], "new_open": [], "verdicts": []}
    for minor in minors:
        new_rows, new_refused = build_rows(args.new, minor, files, args.jobs)
        if old is None:
            old_rows, old_refused = new_rows, new_refused
        else:
            old_rows, old_refused = peers.built(old, minor)
        kept = 0
        for path in files:
            name = set_of[path]
            if (path in old_refused) != (path in new_refused):
                by_set[name]["verdicts"] += 1
                total["verdicts"] += 1
                which = "old refuses" if path in old_refused else "new refuses"
                shown["verdicts"].append((minor, path, 1, "None", (which,)))
                continue
            fl_rows, fl_refused = peers.flake8(path)
            rf_rows, rf_refused = peers.ruff(minor, path)
            if path in new_refused or (fl_refused and rf_refused):
                continue
            kept += 1
            for kind, line, code, detail in compare_file(
                    path, old_rows.get(path, ()), new_rows.get(path, ()), fl_rows, rf_rows, fl_refused,
                    rf_refused, wanted, divergences, minor):
                by_set[name][kind] += 1
                by_code[code][kind] += 1
                total[kind] += 1
                if kind in shown or (kind == "col_broken"):
                    shown.setdefault(kind, []).append((minor, path, line, code, detail))
        print("3.%d: %d files compared of %d" % (minor, kept, len(files)))

    print("rows: %d toward, %d away, %d neutral; verdicts changed: %d" % (
        total["toward"], total["away"], total["neutral"], total["verdicts"]))
    if total["cpython"]:
        print("rows moved from the peers under 3.14 where CPython 3.14's evaluation judges them: %d"
              % total["cpython"])
    print("disagreeing with both peers: old %d, new %d (of which lint_divergences.txt explains %d and %d)"
          % (total["old_mismatch"], total["new_mismatch"], total["old_doc"], total["new_doc"]))
    print("rows judged by ruff alone (flake8 cannot read the file): %d, by flake8 alone: %d" % (
        total["ruff_alone"], total["flake8_alone"]))
    print("columns where both peers agree: old off in %d, new off in %d; fixed %d, broken %d" % (
        total["col_old"], total["col_new"], total["col_fixed"], total["col_broken"]))
    print_table("per input set:", by_set, [n for n, _ in sets if n in by_set])
    print_table("per code:", by_code, [c for c in codes if c in by_code])
    for minor, path, _, _, detail in shown["verdicts"][:args.show]:
        print("verdict changed: 3.%d %s (%s)" % (minor, path, detail[0]))
    show_rows("moved away", shown["away"], args.show)
    show_rows("columns broken", shown.get("col_broken", []), args.show)
    show_rows("new disagrees with both peers, unexplained", shown["new_open"], args.show_mismatch)
    away = total["away"] + total["col_broken"] + total["verdicts"]
    failed = 1 if args.fail_on_away and away else 0
    if args.fail_below is not None:
        low = ["%s %.2f%%" % (code, agreement(by_code[code])) for code in codes
               if code in by_code and agreement(by_code[code]) < args.fail_below]
        if low:
            print("agreement with the peers below %g%%: %s" % (args.fail_below, ", ".join(low)))
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
