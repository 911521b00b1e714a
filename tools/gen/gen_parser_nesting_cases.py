#!/usr/bin/env python3
"""Writes tests/data/parser_nesting_cases.txt: where CPython's parser gives up.

    python3 tools/gen/gen_parser_nesting_cases.py

For each nesting shape (a chain of unary minuses, of "not", of "**", of
lambdas, ...; some inside K brackets) it finds, under CPython 3.12.1 and
3.13.0 (pyenv), the smallest count N for which ast.parse raises MemoryError
("Parser stack overflowed - Python source too complex to parse"), checks that
both versions agree, and writes "SHAPE N" lines. A RecursionError raised
while building Python's ast objects counts as parsed: the parser accepted it.
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "parser_nesting_cases.txt")

ORACLE = r'''
import ast, sys
K = 100
SHAPES = {
    "minus": lambda n: "-" * n + "1",
    "not": lambda n: "not " * n + "1",
    "pow": lambda n: "**".join(["2"] * n),
    "lambda": lambda n: "lambda: " * n + "1",
    "ifexp": lambda n: "1 if 2 else " * n + "1",
    "paren100_minus": lambda n: "(" * K + "-" * n + "1" + ")" * K,
    "list100_minus": lambda n: "[" * K + "-" * n + "1" + "]" * K,
    "call100_minus": lambda n: "f(" * K + "-" * n + "1" + ")" * K,
}

def overflows(src):
    try:
        ast.parse(src)
    except MemoryError:
        return True
    except (RecursionError, SyntaxError):
        pass
    return False

for name, make in SHAPES.items():
    lo, hi = 1, 8000
    assert overflows(make(hi)), name
    while lo < hi:
        mid = (lo + hi) // 2
        if overflows(make(mid)):
            hi = mid
        else:
            lo = mid + 1
    print(name, lo)
'''


def pyenv_python(version):
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    return os.path.join(prefix, "bin", "python" + version.rsplit(".", 1)[0])


def main():
    answers = [subprocess.run([pyenv_python(v), "-c", ORACLE], capture_output=True, text=True, check=True).stdout
               for v in ("3.12.1", "3.13.0")]
    if answers[0] != answers[1]:
        sys.exit("3.12 and 3.13 disagree:\n%s\n%s" % tuple(answers))
    with open(OUT, "w") as f:
        f.write(answers[0])
    print("wrote %s" % OUT, file=sys.stderr)


if __name__ == "__main__":
    main()
