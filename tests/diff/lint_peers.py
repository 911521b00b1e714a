#!/usr/bin/env python3
"""Compares the lint pass with its peers, code by code.

    lint_peers.py --twlint PATH [--peer flake8|ruff]... [--sample N[:K]] [--jobs J]
                  [--fail-below PERCENT] [--show N]

The compatible codes exist so that users moving from pyflakes, pycodestyle
and flake8 see the findings they know, so each is compared with a peer:

  flake8  Debian's python3-flake8 (flake8 5.0.4 with pyflakes 2.5 and
          pycodestyle 2.10, run as `/usr/bin/python3 -m flake8` on Python
          3.11) over pyenv's 3.11.7 standard library, linted here with the
          3.12 grammar;
  ruff    ruff's WebAssembly `check` (tests/diff/lint_peers_ruff.mjs) over
          the 3.12.1 and 3.13.0 standard libraries, linted here with their
          own grammars. ruff gets the text only, never the path.

Both peers also see the seeded files of tests/diff/lint_seeds/ (subfolders
included, under their real paths: a package there names its module files in
__all__), which hold the codes that real code rarely triggers. Every code is
judged against the peer whose behaviour it follows (PRIMARY below): the scope
codes and F722 by flake8, the others by ruff; the other peer's figures are
printed for information. CI runs a sample (--sample 40, see
tools/twlint/twlint.cmake); the full run (the default) takes a few minutes,
mostly flake8's. Files that we answer with the single TW002 row (another
encoding declared) are left out like refused ones.

A finding matches when the peer reports the same code on the same (path,
line); matched findings also compare columns (both count characters from 1;
pyflakes counts UTF-8 bytes, so non-ASCII lines may differ there). Findings
only one side has are listed unless tests/diff/lint_divergences.txt explains
them:

    PEER CODE SIDE PATH-GLOB LINE  # reason

SIDE is "ours" (only we report it), "theirs" (only the peer does), "*", or
"moved": a finding that both sides make about the same name in the same file
but on different lines (pyflakes reports an import at its statement's first
line, we at the imported name; it reports `__all__` entries at the `__all__`
binding, we at each string). Such pairs are matched by the name in the
messages once the (path, line) matching is done, and count as explained.
LINE a number or "*". Files that either side refuses to compile are left out.

Per code the report gives: our findings, the peer's, matches on (path, line),
of those with equal columns, the findings only we have and only the peer has
(unexplained), the explained ones, and the agreement: matches divided by
matches plus unexplained one-sided findings. --fail-below P fails when a code
judged by its primary peer agrees below P percent (--judge narrows that to
some code prefixes). --sample N[:K] keeps every N-th library file, from the
K-th of the sorted paths; a full run (TW_FULL=1) keeps every file.
"""

import argparse
import collections
import concurrent.futures
import fnmatch
import hashlib
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import difftest  # noqa: E402

SEEDS = os.path.join(HERE, "lint_seeds")
DIVERGENCES = os.path.join(HERE, "lint_divergences.txt")
ROW = re.compile(r"^(.*?):(\d+):(\d+): ([A-Z]+[0-9]+) (.*)$")
# The first quoted name of a message: ours quote with backticks, pyflakes
# with apostrophes; relative imports keep their dots in pyflakes' text.
QUOTED = re.compile(r"[`']([^`']+)[`']")

CODES = ("E401 E402 E701 E702 E703 E711 E712 E713 E714 E721 E722 E731 E741 E742 E743 "
         "F401 F402 F403 F405 F406 F501 F502 F503 F504 F505 F506 F507 F508 F509 F521 F522 F523 F524 F525 "
         "F541 F601 F602 F631 F632 F633 F634 F722 F811 F821 F822 F823 F841 F842 F901").split()

# The peer each code follows: ruff, whose checks the statement and syntax
# checks match (E402's set-up calls, E701's `class C: ...`, E711 and E712 at
# the operand, E713 and E714 at the comparison, E721's builtin test, F541 on
# each f-string start token, F601 on repeats only, %-format parsing), except
# where pyflakes 2.5 is the model (loop variables shadowing imports; string
# annotations parsed as statements).
PRIMARY = {code: "ruff" for code in CODES}
PRIMARY.update({"F402": "flake8", "F722": "flake8"})
# The scope checker follows pyflakes: its codes are judged by flake8, which
# also sees the paths (ruff here gets the text only, so it cannot tell a
# package's __init__.py, and it decides redefinitions its own way). F842
# is younger than pyflakes 2.5, so ruff judges it.
SCOPE_CODES = ("F401", "F402", "F403", "F405", "F406", "F811", "F821", "F822", "F823", "F841")
PRIMARY.update({code: "flake8" for code in SCOPE_CODES})


def pyenv_stdlib(version):
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    top = os.path.join(prefix, "lib", "python" + version.rsplit(".", 1)[0])
    return difftest.library_files(top)


def seed_files():
    # Subfolders too: the scope seeds hold a package whose __init__.py names
    # its module files in __all__, so those are linted under their real paths.
    files = []
    for d, dirs, names in os.walk(SEEDS):
        dirs[:] = sorted(x for x in dirs if x != "__pycache__")
        files.extend(os.path.join(d, n) for n in sorted(names) if n.endswith(".py"))
    return files


def in_chunks(files, jobs, size=200):
    per = max(1, min(size or len(files), (len(files) + jobs - 1) // jobs))
    return [files[i:i + per] for i in range(0, len(files), per)]


def run_parallel(command, files, jobs, size=200):
    """Runs command(chunk) over chunks of files; the concatenated stdout."""
    def run(chunk):
        proc = subprocess.run(command(chunk), capture_output=True)
        # flake8 exits 1 when it reports anything.
        if proc.returncode not in (0, 1):
            raise SystemExit("%s failed (%d): %s" % (command(chunk)[0], proc.returncode,
                                                     proc.stderr.decode("utf-8", "replace")[-2000:]))
        return proc.stdout.decode("utf-8", "surrogateescape")
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return "".join(pool.map(run, in_chunks(files, jobs, size)))


def parse_rows(text):
    """{path: [(line, col, code)]} and the set of paths that answered None."""
    rows = collections.defaultdict(list)
    refused = set()
    for line in text.splitlines():
        if line.endswith(": None"):
            refused.add(line[:-len(": None")])
            continue
        m = ROW.match(line)
        if m and m.group(4) == "TW002":
            # A file in another encoding gets that one row and no checks.
            refused.add(m.group(1))
        elif m and m.group(4) in CODES:
            q = QUOTED.search(m.group(5))
            name = q.group(1).lstrip(".") if q else ""
            rows[m.group(1)].append((int(m.group(2)), int(m.group(3)), m.group(4), name))
        elif line.endswith(("E999", "E902")) or " E999 " in line or " E902 " in line:
            refused.add(line.split(":", 1)[0])
    return rows, refused


def ours(twlint, minor, files, jobs):
    return parse_rows(run_parallel(
        lambda chunk: [twlint, "--minor", str(minor), "--select", "E4,E7,F", "--"] + chunk, files, jobs))


def flake8_command():
    # Debian's package, run by Debian's own interpreter (its launcher script
    # is not always installed).
    return ["/usr/bin/python3", "-m", "flake8"]


def flake8(files, jobs):
    fmt = "%(path)s:%(row)d:%(col)d: %(code)s %(text)s"
    rows, refused = parse_rows(run_parallel(
        lambda chunk: flake8_command() + ["-j1", "--select=E4,E7,E9,F", "--format=" + fmt] + chunk, files, jobs))
    return rows, refused


def ruff(minor, files, jobs):
    script = os.path.join(HERE, "lint_peers_ruff.mjs")
    listdir = os.path.join(difftest.ROOT, "build", "oracle-cache", "lists")
    os.makedirs(listdir, exist_ok=True)

    def command(chunk):
        lst = os.path.join(listdir, "ruff-%d-%d-%d.txt" % (minor, os.getpid(), hash(tuple(chunk)) & 0xffffffff))
        with open(lst, "w", encoding="utf-8") as f:
            f.write("\n".join(chunk) + "\n")
        return ["node", script, "--minor", str(minor), "--select", "E4,E7,F", lst]

    # ruff's WebAssembly build takes seconds to start and many more to reach
    # its full speed, so one long-lived process beats many short ones.
    text = run_parallel(command, files, 1, size=0)
    rows, refused = parse_rows(text)
    for line in text.splitlines():
        if ": error " in line:
            refused.add(line.split(": error ", 1)[0])
    return rows, refused


def load_divergences():
    entries = []
    if not os.path.exists(DIVERGENCES):
        return entries
    for raw in open(DIVERGENCES, encoding="utf-8"):
        fields = raw.split("#", 1)[0].split()
        if len(fields) == 5:
            entries.append(fields)
    return entries


def explained(divergences, peer, code, side, path, line):
    for p, c, s, glob, ln in divergences:
        if p in (peer, "*") and c in (code, "*") and s in (side, "*") and (ln == "*" or ln == str(line)) \
                and fnmatch.fnmatch(path, glob):
            return True
    return False


def one_sided(names, other, n):
    """The n names of one side's findings at a (line, code) that the other
    side's findings there do not name."""
    count = collections.Counter(names)
    count.subtract(other)
    unmatched = [name for name, k in sorted(count.items()) for _ in range(max(k, 0))]
    return (unmatched + [""] * n)[:n]


def compare(peer, mine, theirs, files, divergences, stats, samples):
    for path in files:
        rows_a = mine.get(path, ())
        rows_b = theirs.get(path, ())
        # Grouped by (line, code) once: the seeds' generated files hold
        # thousands of findings each.
        a = collections.Counter((ln, c) for ln, _, c, _ in rows_a)
        b = collections.Counter((ln, c) for ln, _, c, _ in rows_b)
        cols_a = collections.defaultdict(list)
        cols_b = collections.defaultdict(list)
        names_a = collections.defaultdict(list)
        names_b = collections.defaultdict(list)
        for ln, col, c, name in rows_a:
            cols_a[(ln, c)].append(col)
            names_a[(ln, c)].append(name)
        for ln, col, c, name in rows_b:
            cols_b[(ln, c)].append(col)
            names_b[(ln, c)].append(name)
        left = {"ours": [], "theirs": []}
        for key in sorted(set(a) | set(b)):
            line, code = key
            s = stats[(peer, code)]
            s["ours"] += a[key]
            s["theirs"] += b[key]
            m = min(a[key], b[key])
            s["matched"] += m
            s["columns"] += min(m, len(set(cols_a[key]) & set(cols_b[key])))
            for side, n, names, other in (("ours", a[key] - m, names_a[key], names_b[key]),
                                          ("theirs", b[key] - m, names_b[key], names_a[key])):
                if n:
                    left[side].extend((line, code, name) for name in one_sided(names, other, n))
        # Same name, same code, other line: paired when a "moved" entry
        # covers the code in this file.
        unpaired = {"ours": [], "theirs": []}
        pool = collections.defaultdict(list)
        for line, code, name in left["theirs"]:
            pool[(code, name)].append(line)
        for line, code, name in left["ours"]:
            lines = pool.get((code, name))
            if name and lines and explained(divergences, peer, code, "moved", path, "*"):
                lines.pop(0)
                stats[(peer, code)]["explained"] += 2
            else:
                unpaired["ours"].append((line, code, name))
        unpaired["theirs"] = [(line, code, name) for (code, name), lines in pool.items() for line in lines]
        for side in ("ours", "theirs"):
            for line, code, name in sorted(unpaired[side]):
                s = stats[(peer, code)]
                if explained(divergences, peer, code, side, path, line):
                    s["explained"] += 1
                else:
                    s["only_" + side] += 1
                    samples[(peer, code)].append("%s:%d %s only %s (%s)" % (path, line, code, side, name))


def peer_rows(cache, peer, minor, files, jobs):
    def run():
        return flake8(files, jobs) if peer == "flake8" else ruff(minor, files, jobs)
    if not cache:
        return run()
    os.makedirs(cache, exist_ok=True)
    key = hashlib.sha256("\n".join([peer, str(minor)] + files).encode("utf-8", "surrogateescape")).hexdigest()[:16]
    path = os.path.join(cache, "%s-%d-%s.json" % (peer, minor, key))
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            rows, refused = json.load(f)
        return {p: [tuple(r) for r in v] for p, v in rows.items()}, set(refused)
    rows, refused = run()
    with open(path, "w", encoding="utf-8") as f:
        json.dump([rows, sorted(refused)], f)
    return rows, refused


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--twlint", required=True)
    ap.add_argument("--peer", action="append", choices=("flake8", "ruff"))
    ap.add_argument("--sample", default="1")
    ap.add_argument("--jobs", type=int, default=difftest.default_jobs())
    ap.add_argument("--fail-below", type=float, default=None)
    ap.add_argument("--judge", default="",
                    help="comma-separated code prefixes that --fail-below applies to (default: every code)")
    ap.add_argument("--show", type=int, default=3, help="one-sided findings to print per code")
    ap.add_argument("--seeds-only", action="store_true", help="compare the seeded files only")
    ap.add_argument("--peer-cache", default=None,
                    help="keep the peers' rows in this folder and reuse them while the file list is the same "
                         "(for working on the divergence list; the peers do not change)")
    args = ap.parse_args()
    step, offset = difftest.parse_sample(ap, args.sample)
    peers = args.peer or ["flake8", "ruff"]
    divergences = load_divergences()
    stats = collections.defaultdict(collections.Counter)
    samples = collections.defaultdict(list)
    seeds = seed_files()

    def library(version):
        return [] if args.seeds_only else difftest.sample(pyenv_stdlib(version), step, offset)

    runs = []
    if "flake8" in peers:
        runs.append(("flake8", 12, library("3.11.7") + seeds))
    if "ruff" in peers:
        runs.append(("ruff", 12, library("3.12.1") + seeds))
        runs.append(("ruff", 13, library("3.13.0") + seeds))
    for peer, minor, files in runs:
        mine, refused_a = ours(args.twlint, minor, files, args.jobs)
        theirs, refused_b = peer_rows(args.peer_cache, peer, minor, files, args.jobs)
        kept = [f for f in files if f not in refused_a and f not in refused_b]
        compare(peer, mine, theirs, kept, divergences, stats, samples)
        print("%s on %d files (3.%d grammar here): %d left out (refused by one side)" % (
            peer, len(files), minor, len(files) - len(kept)))

    print("%-5s %-6s %7s %7s %7s %7s %6s %6s %6s %8s" % (
        "code", "peer", "ours", "theirs", "match", "cols", "left", "right", "expl", "agree"))
    failed = []
    for code in CODES:
        for peer in peers:
            s = stats.get((peer, code))
            if not s:
                continue
            judged = s["matched"] + s["only_ours"] + s["only_theirs"]
            agree = 100.0 * s["matched"] / judged if judged else 100.0
            primary = PRIMARY[code] == peer
            print("%-5s %-6s %7d %7d %7d %7d %6d %6d %6d %7.2f%%%s" % (
                code, peer, s["ours"], s["theirs"], s["matched"], s["columns"], s["only_ours"],
                s["only_theirs"], s["explained"], agree, "" if primary else "  (info)"))
            for line in samples[(peer, code)][:args.show]:
                print("      " + line)
            judged_code = not args.judge or any(code.startswith(p) for p in args.judge.split(","))
            if primary and judged_code and args.fail_below is not None and agree < args.fail_below:
                failed.append("%s/%s %.2f%%" % (code, peer, agree))
    if failed:
        print("below %g%%: %s" % (args.fail_below, ", ".join(failed)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
