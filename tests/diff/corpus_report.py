#!/usr/bin/env python3
"""Groups the differences between twfront and CPython on corpora into classes.

    corpus_report.py --twfront PATH [--minor N]... [--corpus-dir DIR] [--kinds tests,mutations]

Reads the lists that corpus_gen.py wrote (DIR/tests-N.txt, DIR/mutations-N.txt),
asks the oracle (cached like difftest.py) and `twfront dump`, and prints a
Markdown list of difference classes, largest first. A class is the pair of
answers with the positions blotted out (a verdict difference, a message
difference) or, when both refuse with the same message, "position only" for
that message; a class of files on the known-difference list says so. Each class shows its count per corpus and its shortest snippet
with both answers, which is usually the minimal reproducer.
"""

import argparse
import collections
import fnmatch
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import difftest  # noqa: E402

ERROR = re.compile(r"^error: (\d+):(-?\d+): (.*)$", re.S)


def describe(answer):
    if answer is None:
        return "<no answer>"
    m = ERROR.match(answer)
    if m:
        return "error: " + m.group(3)
    if answer.startswith("error:"):
        return answer
    return "accepted"


def classify(expected, actual):
    e, a = describe(expected), describe(actual)
    if e == a:
        if e == "accepted":
            return "both accept, trees differ"
        return "position only: " + e[len("error: "):]
    if (e == "accepted") != (a == "accepted"):
        return "VERDICT: cpython %s / twfront %s" % (e, a)
    return "message: cpython %s / twfront %s" % (e, a)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--twfront", required=True)
    ap.add_argument("--minor", type=int, action="append", choices=(12, 13, 14))
    ap.add_argument("--corpus-dir", default=os.path.join(difftest.ROOT, "build", "corpus"))
    ap.add_argument("--kinds", default="tests,mutations")
    ap.add_argument("--cache", default=os.path.join(difftest.ROOT, "build", "oracle-cache"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--max-len", type=int, default=400, help="longest snippet text to print")
    args = ap.parse_args()

    classes = collections.defaultdict(list)  # class -> [(corpus, path, expected, actual)]
    totals = []
    for minor in args.minor or [12, 13, 14]:
        for kind in args.kinds.split(","):
            corpus = "%s-%d" % (kind, minor)
            files = [l.rstrip("\n") for l in open(os.path.join(args.corpus_dir, corpus + ".txt"), encoding="utf-8") if l.strip()]
            expected = difftest.oracle_answers("dump", minor, files, args.jobs, args.cache)
            actual = difftest.run_chunks(lambda chunk: [args.twfront, "dump", "--minor", str(minor)] + chunk, files, args.jobs)
            known = difftest.load_known("dump", minor)
            refused = sum(1 for f in files if (expected.get(f) or "").startswith("error:"))
            differ = 0
            for f in files:
                if expected.get(f) != actual.get(f):
                    differ += 1
                    cls = classify(expected.get(f), actual.get(f))
                    if any(fnmatch.fnmatch(f, k) for k in known):
                        cls += " [known difference]"
                    classes[cls].append((corpus, f, expected.get(f), actual.get(f)))
            totals.append("%s: %d snippets, %d refused by CPython, %d differ" % (corpus, len(files), refused, differ))

    print("# Differences on the syntax-error corpora\n")
    for t in totals:
        print("- " + t)
    print()
    ranked = sorted(classes.items(), key=lambda kv: (-len(kv[1]), kv[0]))
    for rank, (cls, cases) in enumerate(ranked, 1):
        per = collections.Counter(c[0] for c in cases)
        corpus, path, e, a = min(cases, key=lambda c: (os.path.getsize(c[1]), c[1]))
        text = open(path, encoding="utf-8", errors="replace", newline="").read()
        # Control characters (a NUL, a lone carriage return) would make the report binary.
        text = "".join(c if c in "\n\t" or c >= " " else "\\x%02x" % ord(c) for c in text)
        print("## %d. %s (%d: %s)\n" % (rank, cls, len(cases), ", ".join("%s %d" % kv for kv in sorted(per.items()))))
        print("`%s`\n" % os.path.relpath(path, args.corpus_dir))
        print("```\n%s%s```\n" % (text[:args.max_len], "" if text.endswith("\n") else "\n"))
        print("- cpython: `%s`\n- twfront: `%s`\n" % ((e or "")[:300].replace("\0", "\\x00"), (a or "")[:300].replace("\0", "\\x00")))


if __name__ == "__main__":
    main()
