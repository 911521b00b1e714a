#!/usr/bin/env python3
"""The lint pipeline refuses exactly the files CPython's compile() refuses.

    lint_verdicts.py --minor N --twlint PATH [--corpus stdlib-12]... [--files LIST]...
                     [--sample N[:K]] [--jobs J] [--cache DIR]

For every file, `twlint --minor N` answers "path: None" (the snapshot does
not compile) or its rows; CPython 3.N's compile() of the file's bytes
(tests/diff/lint_oracle.py, answers cached by content under
build/oracle-cache) accepts or refuses it. The verdicts must agree: None
exactly for the refused files, except that a file that is not UTF-8 or
declares another encoding gives the single TW002 row instead (CPython may
accept such a file in its declared encoding; the linter does not read it). twlint runs with every code selected, so a crash or an
internal failure anywhere in the pipeline fails the test too.

Deliberate differences are listed in tests/diff/lint_known_verdicts.txt
("MINOR PATH-GLOB  # reason").

--sample N[:K] keeps every N-th file of each corpus and list, from the K-th
of its sorted paths (CI runs a sample of the libraries); a full run
(TW_FULL=1) and the default keep every file.
"""

import argparse
import hashlib
import concurrent.futures
import fnmatch
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import difftest  # noqa: E402


ROW = re.compile(r"^(.*?):(\d+):(\d+): (\S+) ")


def twlint_answers(twlint, minor, files, jobs):
    """path -> "None", "TW002" or "rows" for each file that printed a line."""
    chunks = [files[i::jobs] for i in range(jobs) if files[i::jobs]]

    def run(chunk):
        proc = subprocess.run([twlint, "--minor", str(minor), "--"] + chunk, capture_output=True)
        if proc.returncode != 0:
            raise SystemExit("twlint failed (%d): %s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")[-2000:]))
        out = {}
        for line in proc.stdout.decode("utf-8", "surrogateescape").splitlines():
            if line.endswith(": None"):
                out[line[:-len(": None")]] = "None"
                continue
            m = ROW.match(line)
            if m:
                out[m.group(1)] = "TW002" if m.group(4) == "TW002" else out.get(m.group(1), "rows")
        return out

    answers = {}
    with concurrent.futures.ThreadPoolExecutor(len(chunks) or 1) as pool:
        for a in pool.map(run, chunks):
            answers.update(a)
    return answers


CODING = re.compile(rb"^[ \t\x0c]*#.*?coding[:=][ \t]*([-\w.]+)")
UTF8_NAMES = {"utf8", "utf-8", "utf_8", "utf8-sig", "utf-8-sig"}


def undecodable(raw):
    """Whether the linter must answer TW002: bad UTF-8 or another declared encoding."""
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    for line in re.split(rb"\r\n|\r|\n", raw, maxsplit=2)[:2]:
        m = CODING.match(line)
        if m and m.group(1).decode("ascii", "replace").lower() not in UTF8_NAMES:
            return True
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError:
        return True
    return False


def oracle_answers(minor, files, jobs, cache):
    """CPython's verdict per file, cached by file content."""
    script = os.path.join(HERE, "lint_oracle.py")
    stamp = hashlib.sha256(open(script, "rb").read()).hexdigest()[:12]
    prefix = "lint-verdict-%d-%s-" % (minor, stamp)
    return difftest.cached_answers(minor, script, (), prefix, "lint-verdict-%d" % minor, files, jobs, cache)


def load_known(minor):
    known = []
    for line in open(os.path.join(HERE, "lint_known_verdicts.txt"), encoding="utf-8"):
        line = line.split("#", 1)[0].split()
        if len(line) == 2 and line[0] in ("*", str(minor)):
            known.append(line[1])
    return known


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minor", type=int, required=True, choices=(12, 13, 14))
    ap.add_argument("--twlint", required=True)
    ap.add_argument("--corpus", action="append", default=[])
    ap.add_argument("--files", action="append", default=[])
    ap.add_argument("--sample", default="1")
    ap.add_argument("--jobs", type=int, default=difftest.default_jobs())
    ap.add_argument("--cache", default=os.path.join(difftest.ROOT, "build", "oracle-cache"))
    args = ap.parse_args()
    os.makedirs(args.cache, exist_ok=True)

    step, offset = difftest.parse_sample(ap, args.sample)
    files = []
    for c in args.corpus:
        files += difftest.sample(difftest.corpus_files(ap, [c], args.cache), step, offset)
    for lst in args.files:
        files += difftest.sample([l.rstrip("\n") for l in open(lst, encoding="utf-8") if l.strip()], step, offset)
    if not files:
        ap.error("no files")

    expected = oracle_answers(args.minor, files, args.jobs, args.cache)
    actual = twlint_answers(args.twlint, args.minor, files, args.jobs)
    known = load_known(args.minor)
    differ = []
    explained = 0
    refused = 0
    for name in files:
        e = expected.get(name)
        if e is None:
            differ.append((name, "<no oracle answer>", actual.get(name)))
            continue
        with open(name, "rb") as f:
            bad = undecodable(f.read())
        # An encoding CPython does not know is a refusal, not an undecodable file.
        if bad and "unknown encoding" not in e:
            want = "TW002"
        else:
            want = "None" if e.startswith("error:") else "rows"
        refused += want == "None"
        got = actual.get(name, "rows")  # a file without rows prints nothing
        if got != want:
            if any(fnmatch.fnmatch(name, k) for k in known):
                explained += 1
            else:
                differ.append((name, e, got))
    for name, e, got in differ[:20]:
        print("DIFF %s\n  cpython: %s\n  twlint: %s" % (name, e, got))
    print("lint verdicts --minor %d: %d files, %d refused by CPython, %d differ, %d known differences" % (
        args.minor, len(files), refused, len(differ), explained))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
