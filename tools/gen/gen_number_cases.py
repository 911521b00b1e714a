#!/usr/bin/env python3
"""Writes tests/data/number_cases.txt: the values CPython gives number literals.

    python3 tools/gen/gen_number_cases.py

Runs the case list under CPython 3.12.1 and 3.13.0 (pyenv), checks that both
agree, and writes one line per case, "TEXT<TAB>ANSWER", where ANSWER is
"int DIGITS", "float HEX", "complex HEX" (float.hex() of the value or of the
imaginary part, so comparisons are bit-exact) or "error MESSAGE". A line
"big RADIX DIGIT COUNT LENGTH HEAD TAIL" describes a literal of COUNT copies
of DIGIT after the radix prefix, whose decimal value has LENGTH digits
beginning with HEAD and ending with TAIL.
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

ORACLE = r'''
import ast, decimal, random, sys

def cases():
    yield from """0 00 0_0 7 1_000_000 999999999 1000000000 1000000001 123456789012345678901234567890
    9999999999999999999999 10000000000000000000000 0x0 0x_FF 0XFF 0xff 0xDEAD_beef 0o17 0O777 0o0 0b1010 0B11 0b0
    0xFFFFFFFF 0x100000000 0xFFFFFFFFFFFFFFFF 0x10000000000000000 0o7777777777777777777777 0b1_0000_0000
    1E5 1e5 1e500 1e-400 1_0.5_0 0e0 00.5 1. .5 1.5e-3 1e+5 1E-5 0.0 0. .0 1_000.000_1 3.14159265358979323846264338
    0.1 0.2 0.30000000000000004 1e23 8.98846567431158e307 9007199254740993 9007199254740993.0 9007199254740995.0
    4.9406564584124654e-324 5e-324 2.4703282292062328e-324 2.4703282292062327e-324 2.2250738585072011e-308
    2.2250738585072014e-308 1.7976931348623157e308 1.7976931348623158e308 1.7976931348623159e308 1e308 1e309
    1e99999999999999999999 0e99999999999999999999 1e-99999999999999999999 0.000000000000000000001e21 07.5 0777e1
    1j 0J 1.5e3j 1e500j 1e-400j 10j 1_0j 0777j 0.5J .5j 1.e2j 0e0j 1E5J""".split()
    yield "0x1" + "0" * 100
    yield "0b1" + "0" * 300
    yield "0o" + "7" * 200
    yield "1" * 4300
    yield "1" * 4301
    yield "9" * 5000
    yield "0" * 5000
    yield "1" + "_0" * 4300
    yield "1" + "_0" * 4299
    yield "1" * 4301 + ".0"
    yield "1" * 4301 + "j"
    yield "1" * 400 + "e-400"
    yield "0." + "0" * 400 + "1e401"
    yield "1" + "0" * 400 + "e-401"
    rng = random.Random(1214)
    for _ in range(300):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 25))).lstrip("0") or "0"
        point = rng.randint(0, len(digits))
        text = digits[:point] + "." + digits[point:]
        if text == ".":
            text = "0."
        yield text + "e%d" % rng.randint(-345, 310)
    D = decimal.Decimal
    decimal.getcontext().prec = 1200
    for _ in range(200):
        # Exact midpoints between neighbouring doubles: ties go to even.
        bits = rng.getrandbits(63)
        if rng.random() < 0.2:
            bits &= (1 << 52) - 1  # subnormals
        import struct
        x = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if x != x or x in (float("inf"),):
            continue
        y = struct.unpack("<d", struct.pack("<Q", bits + 1))[0]
        if y == float("inf"):
            continue
        mid = (D(x) + D(y)) / 2
        yield format(mid, "e").replace("E", "e").replace("+", "")
    for _ in range(100):
        yield repr(rng.uniform(0, 1e6) * 10 ** rng.randint(-300, 300)).replace("+", "")

for text in cases():
    try:
        tree = ast.parse(text, mode="eval")
        v = tree.body.value
        if type(v) is int:
            answer = "int %d" % v
        elif type(v) is float:
            answer = "float " + v.hex()
        else:
            answer = "complex " + v.imag.hex()
    except SyntaxError as e:
        answer = "error " + e.msg
    print(text + "\t" + answer)
sys.set_int_max_str_digits(0)  # only for printing the big values
for radix, digit, count in ((16, "f", 100000), (2, "1", 100000), (8, "7", 100000), (16, "9", 12345)):
    value = int(digit * count, radix)
    s = str(value)
    print("big %d %s %d %d %s %s" % (radix, digit, count, len(s), s[:30], s[-30:]))
'''


def run(version):
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    python = os.path.join(prefix, "bin", "python" + version.rsplit(".", 1)[0])
    return subprocess.run([python, "-c", ORACLE], capture_output=True, text=True, check=True).stdout


def main():
    a, b = run("3.12.1"), run("3.13.0")
    if a != b:
        sys.exit("3.12 and 3.13 disagree on number values")
    with open(os.path.join(ROOT, "tests", "data", "number_cases.txt"), "w") as f:
        f.write(a)


if __name__ == "__main__":
    main()
