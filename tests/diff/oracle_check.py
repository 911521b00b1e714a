"""Oracle for `twfront check`: CPython's compile() verdict per file.

    oracle_check.py LIST

LIST holds one path per line. For each file: "==> FILE <==" and then "ok",
or "error: LINE:COL: MESSAGE" for a SyntaxError (COL is CPython's offset),
or "error: TYPE: MESSAGE" for another refusal (RecursionError, MemoryError),
or "error: undecodable" for text that is not UTF-8.
"""

import sys
import warnings


def answer(raw, path):
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        return "error: undecodable"
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            compile(text, path, "exec", dont_inherit=True)
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno, e.offset, e.msg)
    except (RecursionError, MemoryError, ValueError) as e:
        return "error: %s: %s" % (type(e).__name__, e)
    return "ok"


def main():
    out = sys.stdout
    for path in open(sys.argv[1], encoding="utf-8").read().splitlines():
        if not path:
            continue
        with open(path, "rb") as f:
            raw = f.read()
        out.write("==> %s <==\n%s\n" % (path, answer(raw, path)))
    out.flush()


if __name__ == "__main__":
    main()
