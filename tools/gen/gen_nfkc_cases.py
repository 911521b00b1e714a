#!/usr/bin/env python3
"""Writes tests/data/nfkc_cases.txt: NFKC answers of CPython 3.13 (Unicode 15.1).

    python3 tools/gen/gen_nfkc_cases.py

(under another interpreter the script runs itself again under pyenv's 3.13.0).

Two sections, one case per line, "INPUT;OUTPUT" with code points in hex
separated by blanks:
- "# single": every code point (surrogates excluded) whose NFKC form is not
  itself; every other code point must map to itself;
- "# sequences": random sequences (fixed seed) of starters, combining marks
  of many classes, Hangul jamo and syllables and compatibility characters,
  which exercise reordering and composition.
"""

import os
import random
import subprocess
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def hexes(s):
    return " ".join("%X" % ord(c) for c in s)


def main():
    if unicodedata.unidata_version != "15.1.0":
        prefix = subprocess.run(["pyenv", "prefix", "3.13.0"], capture_output=True, text=True, check=True).stdout.strip()
        sys.exit(subprocess.run([os.path.join(prefix, "bin", "python3.13"), os.path.abspath(__file__)]).returncode)
    lines = ["# single"]
    for c in range(0x110000):
        if 0xD800 <= c <= 0xDFFF:
            continue
        s = chr(c)
        n = unicodedata.normalize("NFKC", s)
        if n != s:
            lines.append("%s;%s" % (hexes(s), hexes(n)))
    rng = random.Random(20261214)
    marks = [c for c in range(0x110000) if unicodedata.combining(chr(c))]
    # Starters that take part in compositions, plus a few plain ones.
    firsts = sorted({int(unicodedata.decomposition(chr(c)).split()[0], 16)
                     for c in range(0x110000)
                     if unicodedata.decomposition(chr(c)) and not unicodedata.decomposition(chr(c)).startswith("<")
                     and len(unicodedata.decomposition(chr(c)).split()) == 2})
    common_marks = [0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307, 0x308, 0x309, 0x30A, 0x30B, 0x30C, 0x31B,
                    0x323, 0x325, 0x327, 0x328, 0x32D, 0x330, 0x331, 0x342, 0x345, 0x3099, 0x309A, 0x93C, 0x5B7]
    compat = [0xFB01, 0x2126, 0x212B, 0x1E9B, 0xFDFA, 0x3300, 0x2460, 0xFF21, 0x1D400, 0xB2, 0x2FA1D, 0xF900]
    jamo = list(range(0x1100, 0x1113)) + list(range(0x1161, 0x1176)) + list(range(0x11A8, 0x11C3))
    lines.append("# sequences")
    for _ in range(1000):
        seq = []
        for _ in range(rng.randint(1, 3)):
            r = rng.random()
            if r < 0.15:
                seq.append(rng.choice(jamo))
                seq.append(rng.choice(jamo))
            elif r < 0.2:
                seq.append(rng.randint(0xAC00, 0xD7A3))
            elif r < 0.3:
                seq.append(rng.choice(compat))
            elif r < 0.4:
                pass  # start with a combining mark
            else:
                seq.append(rng.choice(firsts))
            for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4]) if rng.random() < 0.97 else 24):
                seq.append(rng.choice(common_marks) if rng.random() < 0.7 else rng.choice(marks))
        s = "".join(map(chr, seq))
        if s:
            lines.append("%s;%s" % (hexes(s), hexes(unicodedata.normalize("NFKC", s))))
    with open(os.path.join(ROOT, "tests", "data", "nfkc_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
