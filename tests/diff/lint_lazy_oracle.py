#!/usr/bin/env python3
"""Judges what twlint says of 3.14's lazy annotations by CPython 3.14 itself.

    lint_lazy_oracle.py --twlint TWLINT [--twlint TWLINT2] [--products DIR]
                        [--family NAME] [--show N] [--jobs J]

Under grammar 14 an annotation is evaluated when it is asked for, through
a closure over the scope that owns each name, so which binding it reads is
CPython 3.14's to say, not the peers' (flake8 runs on 3.11 and reads
annotations where they stand; ruff's 3.14 target reads them from the module
first). For each program of a family of gen_form_products.py (lazy_rebinds,
or lazy_annotations, class_arms or lazy_bare with --family; written to DIR
first, or read from it with --products), whose `test_NAME` function returns
a function or class with an annotation of a parameter or attribute `a` (or
of its return) that reads NAME, this runs the program under CPython 3.14
(pyodide, tools/oracle/py314.mjs), traces which line bound each value of
the annotated name, asks the annotation for its value (annotationlib) and
so learns the line of the binding it read, or that it raises NameError.

It does so in two runs: one where every arm that `helpers.g()` guards runs
(it is truthy, iterates once, equals 1, and raises ValueError as a
statement of its own inside a `try`), and one where none does. What the
annotation may read is what either run reads, as the scope checker takes
every arm that may not run. Then each build's rows under `--minor 14` are
checked against that:

  - no F841, F401 or F811 ("from line N") claims a binding read unused,
    and where no run raises NameError no F821 or F823 stands at the
    annotation;
  - an annotation that raises NameError in every run has its F821;
  - a module-level import of the name that no run reads is F401.

Programs whose annotation is a string or under `from __future__ import
annotations` are left out (CPython keeps them as text), and so are those
where a run raises elsewhere or reads a value no line of the program
bound. The report gives,
per build, the programs judged and those whose rows contradict CPython; with
two builds, the programs the second gets wrong that the first got right
("away") and the reverse ("toward"). Exit 1 when the last build contradicts
CPython anywhere.

Run under pyodide with --oracle LIST, it prints one JSON line per program.
"""

import argparse
import ast
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------------------
# Under CPython 3.14.

def stub_helpers():
    """`helpers.g`: every arm it guards runs while `helpers.TRUTHY` is set
    (truthy, one iteration, a subject equal to 1), none otherwise; it is a
    context either way; and as a statement of its own (the body of a `try`
    whose handler holds the binding) it raises ValueError while
    `helpers.RAISE` is set."""
    import linecache
    import types

    class Anything:
        def __bool__(self):
            return helpers.TRUTHY

        def __iter__(self):
            return iter((self,) if helpers.TRUTHY else ())

        def __enter__(self):
            return object()

        def __exit__(self, *exc):
            return False

        def __eq__(self, other):
            return helpers.TRUTHY

        __hash__ = object.__hash__

    def g():
        caller = sys._getframe(1)
        if helpers.RAISE and linecache.getline(caller.f_code.co_filename, caller.f_lineno).strip() == "g()":
            raise ValueError
        return Anything()

    helpers = types.ModuleType("helpers")
    helpers.g = g
    helpers.RAISE = True
    helpers.TRUTHY = True
    sys.modules["helpers"] = helpers


def annotated_name(tree):
    """The name the case's annotation reads, the line of the annotation, the
    key of its value (`a`, or `return` for a return annotation) and the
    annotation itself."""
    name = None
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and node.name.startswith("test_"):
            name = node.name[len("test_"):]
    if name is None:
        return None, None, None, None
    returns = None
    for sub in ast.walk(tree):
        ann = None
        if isinstance(sub, ast.arg) and sub.arg == "a":
            ann = sub.annotation
        elif isinstance(sub, ast.AnnAssign) and isinstance(sub.target, ast.Name) and sub.target.id == "a":
            ann = sub.annotation
        elif isinstance(sub, ast.FunctionDef) and sub.returns is not None and not sub.name.startswith("test_"):
            returns = returns or sub.returns
        if ann is not None:
            return name, ann.lineno, "a", ann
    if returns is not None:
        return name, returns.lineno, "return", returns
    return None, None, None, None


def judge(path):
    import annotationlib
    import inspect
    import typing

    text = open(path, encoding="utf-8").read()
    tree = ast.parse(text)
    name, line, key, annotation = annotated_name(tree)
    out = {"path": path, "name": name, "line": line}
    if name is None:
        out["skip"] = "no annotation"
        return out
    bindings = []  # (value, line)
    state = {}

    def local(frame, event, arg):
        if event in ("line", "return"):
            seen, last = state.get(frame, (None, None))
            value = frame.f_locals.get(name, state)
            if last is not None and value is not seen and value is not state:
                bindings.append((value, last))
            state[frame] = (value, frame.f_lineno)
        return local

    def tracer(frame, event, arg):
        return local if frame.f_code.co_filename == path else None

    namespace = {"__name__": "case"}
    sys.settrace(tracer)
    try:
        exec(compile(text, path, "exec"), namespace)
        obj = namespace["test_" + name]()
        while inspect.isfunction(obj) and key not in annotationlib.get_annotations(
                obj, format=annotationlib.Format.FORWARDREF):
            obj = obj()
        if inspect.isclass(obj) and "m" in vars(obj):
            obj = obj.m
    except Exception as e:
        sys.settrace(None)
        out["skip"] = "the program raised %s" % type(e).__name__
        return out
    finally:
        sys.settrace(None)
    try:
        value = annotationlib.get_annotations(obj)[key]
    except NameError:
        out["reads"] = "NameError"
        return out
    except Exception as e:
        out["skip"] = "the annotation raised %s" % type(e).__name__
        return out
    if isinstance(value, str):
        out["skip"] = "a string"
        return out
    # `list[A]` gives A, as does `[A for _ in (1,)]`.
    if isinstance(annotation, ast.Subscript):
        value = typing.get_args(value)[0]
    elif isinstance(annotation, ast.ListComp) and isinstance(value, list) and value:
        value = value[0]
    lines = sorted({ln for v, ln in bindings if v is value})
    out["reads"] = lines if lines else "unknown"
    return out


def oracle(list_path):
    sys.path.insert(0, HERE)
    from oracle_common import make_visible
    stub_helpers()
    helpers = sys.modules["helpers"]
    for path in open(list_path, encoding="utf-8").read().split():
        make_visible(path)
        runs = []
        for arms in (True, False):
            helpers.RAISE = helpers.TRUTHY = arms
            runs.append(judge(path))
        # What either run reads, and whether one raises NameError.
        answer = dict(runs[0])
        answer.pop("reads", None)
        skipped = [r["skip"] for r in runs if "skip" in r]
        if skipped or any(r["reads"] == "unknown" for r in runs):
            answer["skip"] = skipped[0] if skipped else "an unknown value"
        else:
            answer["raises"] = any(r["reads"] == "NameError" for r in runs)
            answer["reads"] = sorted({ln for r in runs if r["reads"] != "NameError" for ln in r["reads"]})
        print(json.dumps(answer))
    sys.stdout.flush()


# ---------------------------------------------------------------------------
# On the host.

ROW = re.compile(r"^(.*?):(\d+):(\d+): (F\d+) (.*)$")


def rows_of(twlint, files, jobs):
    out = {f: [] for f in files}
    chunks = [files[i::jobs] for i in range(jobs)]
    procs = [subprocess.Popen([twlint, "--minor", "14", "--select", "F"] + c, stdout=subprocess.PIPE, text=True)
             for c in chunks if c]
    for p in procs:
        for line in p.communicate()[0].splitlines():
            m = ROW.match(line)
            if m:
                out[m.group(1)].append((int(m.group(2)), m.group(4), m.group(5)))
    return out


def contradictions(answer, rows, text):
    """What in a build's rows of one program CPython's answer contradicts."""
    name, line, reads, raises = answer["name"], answer["line"], answer["reads"], answer["raises"]
    # F401 names the imported path, the others the bound name.
    about = [(ln, code, msg) for ln, code, msg in rows if "`%s`" % name in msg or code == "F401"]
    wrong = []
    if not reads:
        if not any(ln == line and code == "F821" for ln, code, _ in about):
            wrong.append("no F821 at the annotation, which raises NameError")
        return wrong
    for ln, code, msg in about:
        if code in ("F821", "F823") and ln == line and not raises:
            wrong.append("%s at the annotation" % code)
        if code in ("F841", "F401") and ln in reads:
            wrong.append("%s on line %d, the binding read" % (code, ln))
        m = re.search(r"from line (\d+)", msg)
        if code == "F811" and m and int(m.group(1)) in reads:
            wrong.append("F811 of the binding read on line %s" % m.group(1))
    for ln, source in enumerate(text.splitlines(), 1):
        if source.startswith("from typing import ") and source.endswith(" as " + name) and ln not in reads:
            if not any(code == "F401" and l2 == ln for l2, code, _ in about):
                wrong.append("no F401 for the module's import on line %d, which the annotation does not read" % ln)
    return wrong


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--oracle", metavar="LIST", help="(under pyodide) judge the programs of LIST")
    ap.add_argument("--twlint", action="append", default=[], help="a build to judge (repeatable: old, then new)")
    ap.add_argument("--products", metavar="DIR", help="read the programs from DIR/FAMILY (else write them)")
    ap.add_argument("--family", default="lazy_rebinds",
                    choices=("lazy_rebinds", "lazy_annotations", "class_arms", "lazy_bare"))
    ap.add_argument("--show", type=int, default=10)
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    if args.oracle:
        oracle(args.oracle)
        return 0
    if not args.twlint:
        ap.error("give --twlint")
    sys.path.insert(0, HERE)
    import difftest
    import gen_form_products
    top = args.products
    if not top:
        top = os.path.join(difftest.ROOT, "build", "lazy-oracle")
        gen_form_products.write(top, {args.family: gen_form_products.FAMILIES[args.family]()})
    folder = os.path.join(top, args.family)
    files = sorted(os.path.join(os.path.abspath(folder), f) for f in os.listdir(folder) if f.endswith(".py"))
    texts = {f: open(f, encoding="utf-8").read() for f in files}
    files = [f for f in files if "from __future__ import annotations" not in texts[f]]
    listing = os.path.join(difftest.ROOT, "build", "lazy-oracle-list.txt")
    with open(listing, "w", encoding="utf-8") as f:
        f.write("\n".join(files) + "\n")
    proc = subprocess.run(["node", "--stack-size=8000", os.path.join(difftest.ROOT, "tools", "oracle", "py314.mjs"),
                           os.path.abspath(__file__), "--oracle", listing], capture_output=True, text=True)
    answers = {}
    for line in proc.stdout.splitlines():
        if line.startswith("{"):
            a = json.loads(line)
            answers[a["path"]] = a
    if len(answers) != len(files):
        raise SystemExit("the oracle answered %d of %d programs:\n%s" % (len(answers), len(files), proc.stderr[-3000:]))
    judged = [f for f in files if "reads" in answers[f]]
    skipped = len(files) - len(judged)
    print("%d programs, %d judged by CPython 3.14 (%d strings, raising programs or unknown values left out)"
          % (len(files), len(judged), skipped))
    wrong = []
    for twlint in args.twlint:
        rows = rows_of(twlint, judged, args.jobs)
        bad = {f: contradictions(answers[f], rows[f], texts[f]) for f in judged}
        bad = {f: w for f, w in bad.items() if w}
        wrong.append(bad)
        print("%s: %d programs contradict CPython 3.14" % (twlint, len(bad)))
    if len(wrong) > 1:
        old, new = wrong[-2], wrong[-1]
        print("toward CPython 3.14: %d programs; away: %d" % (len(set(old) - set(new)), len(set(new) - set(old))))
    for f in sorted(wrong[-1])[:args.show]:
        a = answers[f]
        print("  %s: %s (CPython reads lines %s%s)" % (f, "; ".join(wrong[-1][f]), a["reads"],
                                                      ", or raises NameError" if a["raises"] else ""))
    return 1 if wrong[-1] else 0


if __name__ == "__main__":
    sys.exit(main())
