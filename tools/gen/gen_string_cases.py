#!/usr/bin/env python3
"""Writes tests/data/string_cases.txt: CPython's values and errors for str literal bodies.

    python3 tools/gen/gen_string_cases.py

Every case is compiled as a literal by CPython 3.12.1, 3.13.0 (pyenv) and
3.14 (pyodide, tools/oracle; run tools/setup.sh first). One line per case:

    RAW<TAB>BODY<TAB>ANSWER-3.12<TAB>ANSWER-3.13<TAB>ANSWER-3.14

RAW is r for a raw piece and - otherwise; BODY is the text between the
quotes with "%", tab, line feed and carriage return written as %XX; an
ANSWER is "ok" and the code points in hex, or "error" and the message; "="
means the same answer as the previous version.
"""

import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

BS = "\\"

FIXED = [
    "", "abc", "é", "中文", "a\U0001F600b",
    # simple escapes and line continuations
    r"\\", r"\'", r"\"", r"\a\b\f\n\r\t\v", "a\\\nb", "a\\\r\nb", "a\\\rb", "a\r\nb", "a\rb", "a\r\r\nb",
    # octal
    r"\0", r"\7", r"\12", r"\123", r"\1234", r"\777", r"\400", r"\08", r"\8", r"\9", r"\0000",
    # hexadecimal
    r"\x41", r"\x4", r"\x", r"\xg1", r"\x4G", r"\xFf", "é\\x", r"ab\x", "\\\\é\\x", "\\\\\\é\\x", r"\u1234",
    r"\u123", r"\uD800", r"\uDFFF\ud800", r"\U0010FFFF", r"\U00110000", r"\U0001F600", r"\U1234567", r"\UFFFFFFFF",
    r"\U0000004", "é\\u12", "é\\x4",
    # not escapes
    r"\q", "\\é", r"\z", "\\ ", r"\{", r"\8\9", "a\\中b",
    # named characters: malformed and unknown
    r"\N", r"\Nx", r"\N{}", r"\N{abc", r"\N{", r"\N{bogus}", "é\\N{bogus}", "\\é\\N", "\\N{ab\\\\", "\\N{ab\\",
    "\\N{é}", "\\N{a\\é}", "x\\N{LATIN", r"\N{ LATIN SMALL LETTER A}", r"\N{LATIN SMALL LETTER A }",
    r"\N{LATIN  SMALL LETTER A}", "é\\N", "é\\N{}", "\\\\N{x}",
    # named characters: stored names and aliases, any case
    r"\N{LATIN SMALL LETTER A}", r"\N{latin small letter a}", r"\N{Latin Small Letter A}", r"\N{EM DASH}",
    r"\N{NBSP}", r"\N{ZWSP}", r"\N{ALERT}", r"\N{BEL}", r"\N{BELL}", r"\N{LATIN CAPITAL LETTER GHA}",
    r"\N{BYTE ORDER MARK}", r"\N{ABACUS}", r"\N{NULL}", r"\N{LINE FEED}", r"\N{LF}", r"\N{SPACE}",
    r"\N{CJK COMPATIBILITY IDEOGRAPH-F900}", r"\N{cjk compatibility ideograph-f900}", r"\N{TANGUT IDEOGRAPH-17000}",
    r"\N{LATIN CAPITAL LETTER A WITH MACRON AND GRAVE}", r"\N{KHMER VOWEL INHERENT AQ}",
    # computed names: exact upper case only
    r"\N{CJK UNIFIED IDEOGRAPH-4E00}", r"\N{cjk unified ideograph-4e00}", r"\N{CJK UNIFIED IDEOGRAPH-4e00}",
    r"\N{Cjk Unified Ideograph-4E00}", r"\N{CJK UNIFIED IDEOGRAPH-04E00}", r"\N{CJK UNIFIED IDEOGRAPH-004E00}",
    r"\N{CJK UNIFIED IDEOGRAPH-4E0}", r"\N{CJK UNIFIED IDEOGRAPH-+4E00}", r"\N{CJK UNIFIED IDEOGRAPH-}",
    r"\N{CJK UNIFIED IDEOGRAPH-9FFF}", r"\N{CJK UNIFIED IDEOGRAPH-A000}", r"\N{CJK UNIFIED IDEOGRAPH-3400}",
    r"\N{CJK UNIFIED IDEOGRAPH-4DBF}", r"\N{CJK UNIFIED IDEOGRAPH-4DC0}", r"\N{CJK UNIFIED IDEOGRAPH-20000}",
    r"\N{CJK UNIFIED IDEOGRAPH-2A6DF}", r"\N{CJK UNIFIED IDEOGRAPH-2A6E0}", r"\N{CJK UNIFIED IDEOGRAPH-2B739}",
    r"\N{CJK UNIFIED IDEOGRAPH-2B81D}", r"\N{CJK UNIFIED IDEOGRAPH-2CEA1}", r"\N{CJK UNIFIED IDEOGRAPH-2CEB0}",
    r"\N{CJK UNIFIED IDEOGRAPH-2EBE0}", r"\N{CJK UNIFIED IDEOGRAPH-2EBF0}", r"\N{CJK UNIFIED IDEOGRAPH-2EE5D}",
    r"\N{CJK UNIFIED IDEOGRAPH-2EE5E}", r"\N{CJK UNIFIED IDEOGRAPH-30000}", r"\N{CJK UNIFIED IDEOGRAPH-3134A}",
    r"\N{CJK UNIFIED IDEOGRAPH-31350}", r"\N{CJK UNIFIED IDEOGRAPH-323AF}", r"\N{CJK UNIFIED IDEOGRAPH-323B0}",
    r"\N{CJK UNIFIED IDEOGRAPH-2EBF0 }",
    r"\N{HANGUL SYLLABLE GA}", r"\N{HANGUL SYLLABLE GAG}", r"\N{HANGUL SYLLABLE A}", r"\N{HANGUL SYLLABLE GX}",
    r"\N{hangul syllable ga}", r"\N{HANGUL SYLLABLE Ga}", r"\N{Hangul Syllable GA}", r"\N{HANGUL SYLLABLE}",
    r"\N{HANGUL SYLLABLE }", r"\N{HANGUL SYLLABLE GAGG}", r"\N{HANGUL SYLLABLE GGAGG}", r"\N{HANGUL SYLLABLE YEOLB}",
    r"\N{HANGUL SYLLABLE HIH}", r"\N{HANGUL SYLLABLE G}", r"\N{HANGUL SYLLABLE SSYAENG}", r"\N{HANGUL SYLLABLE I}",
    # names that only later Unicode versions have
    r"\N{IDEOGRAPHIC DESCRIPTION CHARACTER ROTATION}", r"\N{ideographic description character subtraction}",
    r"\N{CUNEIFORM SIGN KALAM}", r"\N{BAMUM LETTER PHASE-A MAEMGBIEE}", r"\N{MENDE KIKAKUI SYLLABLE M172 MBO}",
    # long text before an error
    "x" * 50 + "é" * 3 + r"\N{nope}", "é" * 20 + r"\U0011FFFF",
]

RAW = [r"\n\N{x}", r"\x", r"a\\b", r"é\\", "a\r\nb\\\r\nc", r"\N{", "\\\n"]


def unicode_new_names(old, new):
    """A few names (and aliases) that CPython `new` knows and `old` does not."""
    script = "import unicodedata,sys\nprint('\\n'.join('%X;' % c + unicodedata.name(chr(c)) for c in range(0x110000) if unicodedata.name(chr(c), '')))"
    a = set(subprocess.run(old + ["-c", script], capture_output=True, text=True, check=True).stdout.split("\n"))
    fd, path = tempfile.mkstemp(suffix=".py")
    with os.fdopen(fd, "w") as f:
        f.write(script)
    try:
        b = subprocess.run(new + [path], capture_output=True, text=True, check=True).stdout.split("\n")
    finally:
        os.unlink(path)
    return [x.split(";", 1)[1] for x in b if x and x not in a and "CJK UNIFIED" not in x]


def oracle(minor):
    if minor == 14:
        return ["node", "--stack-size=8000", os.path.join(ROOT, "tools", "oracle", "py314.mjs")]
    version = {12: "3.12.1", 13: "3.13.0"}[minor]
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    return [os.path.join(prefix, "bin", "python3.%d" % minor)]


def random_bodies():
    rng = random.Random(121412)
    alphabet = [BS, BS, BS, "x", "N", "{", "}", "u", "U", "0", "7", "8", "a", "é", "中", "\n", "A", "F", "1", " ", "{ABACUS}"]
    out = []
    for _ in range(500):
        out.append("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 9))))
    return out


def expressible(raw, body):
    """Whether the body can stand between quotes of some literal."""
    trailing = len(body) - len(body.rstrip(BS))
    if trailing % 2:
        return False
    return '"""' not in body and not body.endswith('"')


EMIT = r'''
import ast, json, sys, warnings
warnings.simplefilter("ignore")
cases = json.load(open(sys.argv[1], encoding="utf-8"))
out = []
for raw, body in cases:
    src = ("r" if raw else "") + '"""' + body + '"""'
    try:
        v = ast.parse(src, mode="eval").body.value
        out.append("ok" + "".join(" %X" % ord(c) for c in v))
    except SyntaxError as e:
        out.append("error " + e.msg)
json.dump(out, open(sys.argv[2], "w", encoding="utf-8"))
'''


def encode(body):
    return "".join("%%%02X" % ord(ch) if ch in "%\t\n\r" else ch for ch in body)


def main():
    new_names = unicode_new_names(oracle(12), oracle(14))
    rng = random.Random(7)
    picks = sorted(rng.sample(new_names, 8)) if len(new_names) > 8 else new_names
    later = ["\\N{%s}" % n for n in picks] + ["\\N{%s}" % picks[0].lower()]
    cases = [(False, b) for b in FIXED + later + random_bodies()] + [(True, b) for b in RAW]
    cases = [c for c in cases if expressible(*c)]
    seen, unique = set(), []
    for c in cases:
        if c not in seen:
            seen.add(c)
            unique.append(c)
    answers = []
    with tempfile.TemporaryDirectory(dir=os.path.join(ROOT, "build") if os.path.isdir(os.path.join(ROOT, "build")) else None) as tmp:
        script = os.path.join(tmp, "emit.py")
        with open(script, "w") as f:
            f.write(EMIT)
        src = os.path.join(tmp, "cases.json")
        with open(src, "w", encoding="utf-8") as f:
            json.dump(unique, f)
        for minor in (12, 13, 14):
            dst = os.path.join(tmp, "out%d.json" % minor)
            subprocess.run(oracle(minor) + [script, src, dst], check=True)
            with open(dst, encoding="utf-8") as f:
                answers.append(json.load(f))
    lines = []
    for k, (raw, body) in enumerate(unique):
        row = [answers[0][k]]
        for v in (1, 2):
            row.append("=" if answers[v][k] == answers[v - 1][k] else answers[v][k])
        lines.append("\t".join(["r" if raw else "-", encode(body)] + row))
    with open(os.path.join(ROOT, "tests", "data", "string_cases.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
