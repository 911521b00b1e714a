#!/usr/bin/env python3
"""Writes tests/data/literal_cases.txt: CPython's constants and errors for literal expressions.

    python3 tools/gen/gen_literal_cases.py

Each case is a one-expression source (adjacent string pieces, bytes, prefixes,
numbers) parsed by CPython 3.12.1, 3.13.0 (pyenv) and 3.14 (pyodide). One line
per case:

    SOURCE<TAB>ANSWER-3.12<TAB>ANSWER-3.13<TAB>ANSWER-3.14

SOURCE has "%", tab, line feed and carriage return written as %XX. An ANSWER
is "ok REPR" (the constant's repr; for a str "str" and its code
points in hex, then " kind=u" for a u-string) or
"error MESSAGE @LINE:COL" (COL 0-based); "=" repeats the previous version's.
Sources are ASCII up to any error, so character and byte columns agree.
"""

import json
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

CASES = [
    # bytes: every escape and error
    r'b""', r'b"abc"', r'b"\\"', r"b'\''", r'b"\""', r'b"\a\b\f\n\r\t\v"', r'b"\0"', r'b"\7"', r'b"\12"',
    r'b"\123"', r'b"\1234"', r'b"\777"', r'b"\400"', r'b"\x41"', r'b"\xfF"', r'b"\x4g"', r'b"ab\x4"', r'b"\x"',
    r'b"\xG0"', r'b"\q"', r'b"\8"', r'b"\N{DASH}"', r'b"\u1234"', 'b"a\\\nb"', 'b"""a\\\r\nb"""', 'b"""a\r\nb\rc"""',
    r'rb"\x"', r'BR"\n"', r'Rb"\\"', 'b"\xe9"', 'x = (1,\n b"ok\xe9")', r'b"a" b"b"', r'b"a" B"\x62"', r'b"a" "b"',
    r'"a" b"b"', r'f"x" b"y"', r'b"y" f"x"', r'b"\x4" "\x"', r'"\x" b""', 'b"a" \\\n "b"', '(b"a"\n "b")',
    r'b"\\x4g"', r'b"a\x4"', r'b"abc\x4" b"\x4"',
    # str: prefixes, kinds, concatenation
    r'u"a" "b"', r'"a" u"b"', r'U"a"', r'u""', r'"" u"x"', r'R"\n"', r'r"\N{x}"', r'u"\N{EM DASH}"',
    r'"\N{EM DASH}" "x"', r'"a" "\x4"', '"ok"\\\n"\\x4"', '("a"\n "b"\n "\\N{nope}")', r'"\U00110000"',
    '"""a\r\nb"""', '"""a\\\r\nb"""', r'"\101\x41\u0041\U00000041\N{LATIN CAPITAL LETTER A}"', r'"\ud800"',
    r'"\N{CJK UNIFIED IDEOGRAPH-2EBF0}"', r'"\N{IDEOGRAPHIC DESCRIPTION CHARACTER ROTATION}"',
    r'"\N{CUNEIFORM SIGN KALAM}"', r'"x" "\N{hangul syllable ga}"',
    # numbers
    "0x_FF", "0O777", "0B11", "1_000_000", "00", "1E5", "1e500", "1e-400", "1_0.5_0", "1.5e3j", "0J", "1e500j",
    "0x1" + "0" * 40, "9" * 30, "1_0j", "0777j", "1.", ".5",
]

EMIT = r'''
import ast, json, sys, warnings
warnings.simplefilter("ignore")
out = []
for src in json.load(open(sys.argv[1], encoding="utf-8")):
    try:
        v = ast.parse(src).body[0].value
        if type(v.value) is str:
            answer = "ok str" + "".join(" %X" % ord(c) for c in v.value)
        else:
            answer = "ok " + repr(v.value)
        if getattr(v, "kind", None) == "u":
            answer += " kind=u"
    except SyntaxError as e:
        answer = "error %s @%d:%d" % (e.msg, e.lineno, e.offset - 1)
    out.append(answer)
json.dump(out, open(sys.argv[2], "w", encoding="utf-8"))
'''


def oracle(minor):
    if minor == 14:
        return ["node", "--stack-size=8000", os.path.join(ROOT, "tools", "oracle", "py314.mjs")]
    version = {12: "3.12.1", 13: "3.13.0"}[minor]
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    return [os.path.join(prefix, "bin", "python3.%d" % minor)]


def encode(s):
    return "".join("%%%02X" % ord(ch) if ch in "%\t\n\r" else ch for ch in s)


def main():
    answers = []
    with tempfile.TemporaryDirectory() as tmp:
        script, src = os.path.join(tmp, "emit.py"), os.path.join(tmp, "cases.json")
        with open(script, "w") as f:
            f.write(EMIT)
        with open(src, "w", encoding="utf-8") as f:
            json.dump(CASES, f)
        for minor in (12, 13, 14):
            dst = os.path.join(tmp, "out%d.json" % minor)
            subprocess.run(oracle(minor) + [script, src, dst], check=True)
            with open(dst, encoding="utf-8") as f:
                answers.append(json.load(f))
    with open(os.path.join(ROOT, "tests", "data", "literal_cases.txt"), "w", encoding="utf-8") as f:
        for k, source in enumerate(CASES):
            row = [answers[0][k]] + ["=" if answers[v][k] == answers[v - 1][k] else answers[v][k] for v in (1, 2)]
            f.write("\t".join([encode(source)] + row) + "\n")


if __name__ == "__main__":
    main()
