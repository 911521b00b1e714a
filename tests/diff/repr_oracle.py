#!/usr/bin/env python3
"""Writes CPython 3.12.1's repr of every code point and of many doubles.

    repr_oracle.py OUTDIR

The unit tests ReprOracle.* (tests/unit/front/tree/repr_test.cc) read OUTDIR, named by
the environment variable TW_REPR_ORACLE_DIR, and compare the C++ writers with
these answers. Files:

- codepoints.txt: repr(chr(c)) for c = 0 .. 0x10FFFF, one per line;
- bytes.txt: repr(bytes([b])) for b = 0 .. 255, then a few quote mixes;
- floats.bin / floats.txt: little-endian doubles and their repr(), one per
  line: random bit patterns, random values in the range that prints in fixed
  notation, short decimals (where the shortest-digits choice matters), and
  every power of two with both neighbours;
- complex.txt: repr(complex(0.0, x)) for the first doubles of floats.bin.

A sampled run (without TW_FULL=1) writes an eighth as many random doubles
of each kind, and of complex numbers, with every power of two and special
value; a full run all of them. The answers are rewritten only when this script or the size of the
run changes (a stamp holds both), so a rebuild costs nothing.
"""
import hashlib
import math
import os
import random
import struct
import subprocess
import sys

ORACLE_VERSION = "3.12.1"
RANDOM_BITS = 1_000_000
FIXED_RANGE = 500_000
SHORT_DECIMALS = 500_000
COMPLEX = 200_000


def reexec_under_oracle():
    prefix = subprocess.run(["pyenv", "prefix", ORACLE_VERSION], capture_output=True, text=True,
                            check=True).stdout.strip()
    python = os.path.join(prefix, "bin", "python3.12")
    os.execv(python, [python, os.path.abspath(__file__), *sys.argv[1:]])


def full_run():
    return os.environ.get("TW_FULL", "") == "1"


def doubles(share=1):
    """The doubles whose repr is asked; with share k, 1/k as many of each
    random kind."""
    rng = random.Random(20261214)
    data = bytearray(rng.randbytes(8 * RANDOM_BITS))
    values = list(struct.unpack("<%dd" % RANDOM_BITS, data))[:RANDOM_BITS // share]
    for _ in range(FIXED_RANGE // share):
        # Binary exponents around the decimal exponents -5 .. 17.
        bits = (rng.randrange(1023 - 20, 1023 + 58) << 52) | rng.getrandbits(52)
        if rng.random() < 0.5:
            bits |= 1 << 63
        values.append(struct.unpack("<d", struct.pack("<Q", bits))[0])
    for _ in range(SHORT_DECIMALS // share):
        digits = rng.randrange(1, 10 ** rng.randrange(1, 18))
        values.append(float("%de%d" % (digits, rng.randrange(-330, 310))))
    for k in range(-1074, 1024):
        p = math.ldexp(1.0, k)
        values.extend((math.nextafter(p, 0.0), p, math.nextafter(p, math.inf)))
    values.extend((0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, 1.7976931348623157e308))
    return values


def main():
    if sys.version_info[:3] != (3, 12, 1):
        reexec_under_oracle()
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, "stamp")
    share = 1 if full_run() else 8
    digest = hashlib.sha256(open(__file__, "rb").read() + b"share %d" % share).hexdigest()
    if os.path.exists(stamp) and open(stamp).read() == digest:
        return
    with open(os.path.join(out, "codepoints.txt"), "w", encoding="utf-8", errors="surrogatepass",
              newline="\n") as f:
        f.write("\n".join(repr(chr(c)) for c in range(0x110000)) + "\n")
    with open(os.path.join(out, "bytes.txt"), "w", encoding="ascii", newline="\n") as f:
        samples = [bytes([b]) for b in range(256)] + [b"", b"'", b'"', b"'\"", b"a'b", b'a"b', b"\\'\x00"]
        f.write("".join(s.hex() + " " + repr(s) + "\n" for s in samples))
    values = doubles(share)
    with open(os.path.join(out, "floats.bin"), "wb") as f:
        f.write(struct.pack("<%dd" % len(values), *values))
    with open(os.path.join(out, "floats.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(map(repr, values)) + "\n")
    with open(os.path.join(out, "complex.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(repr(complex(0.0, x)) for x in values[:COMPLEX // share]) + "\n")
    with open(stamp, "w") as f:
        f.write(digest)


if __name__ == "__main__":
    main()
