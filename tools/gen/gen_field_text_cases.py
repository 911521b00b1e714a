#!/usr/bin/env python3
"""Writes tests/data/field_text_cases.txt: the text CPython 3.14 keeps for `f"{EXPR=}"`.

    python3 tools/gen/gen_field_text_cases.py

Each case is the inside of a self-documenting field, from just after `{` to
just before the closing `}`; CPython 3.14 (pyodide, tools/oracle) parses
f\"\"\"{TEXT}\"\"\" and the answer is its first constant. 3.14 is the oracle
here because 3.12.1 and 3.13.0 strip a `#` inside quotes as if it began a
comment, a bug fixed in later releases. One line per case, "TEXT<TAB>ANSWER",
with "%", tab, line feed and carriage return written as %XX.
"""

import json
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

CASES = [
    "x=", "x = ", "x=  ", "x # note\n= ", "a # one\n+ b # two\n= ", "'#' = ", "x['#'] # c\n= ", '"it\'s" # c\n= ',
    "'a\"#' # c\n=", "x\r\n# c\r\n= ", "(x # c\n)=", "y  =\t", " {'#': 1} = ",
]

EMIT = r'''
import ast, json, sys
out = []
for text in json.load(open(sys.argv[1], encoding="utf-8")):
    v = ast.parse('f"""{' + text + '}"""', mode="eval").body.values[0].value
    out.append(v)
json.dump(out, open(sys.argv[2], "w", encoding="utf-8"))
'''


def encode(s):
    return "".join("%%%02X" % ord(ch) if ch in "%\t\n\r" else ch for ch in s)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        script, src, dst = (os.path.join(tmp, n) for n in ("emit.py", "cases.json", "out.json"))
        with open(script, "w") as f:
            f.write(EMIT)
        with open(src, "w", encoding="utf-8") as f:
            json.dump(CASES, f)
        subprocess.run(["node", os.path.join(ROOT, "tools", "oracle", "py314.mjs"), script, src, dst], check=True)
        with open(dst, encoding="utf-8") as f:
            answers = json.load(f)
    with open(os.path.join(ROOT, "tests", "data", "field_text_cases.txt"), "w", encoding="utf-8") as f:
        for text, answer in zip(CASES, answers):
            f.write(encode(text) + "\t" + encode(answer) + "\n")


if __name__ == "__main__":
    main()
