"""Oracle of the lint verdicts: CPython's compile() of a file's bytes.

    lint_oracle.py LIST

Unlike oracle_check.py, which compiles the decoded text, this compiles the
raw bytes, so CPython itself reads the byte-order mark and the coding
declaration, as the lint pipeline must. For each listed file: "==> FILE <=="
and then "ok" or "error: TYPE: MESSAGE".
"""

import sys
import warnings

from oracle_common import make_visible


def main():
    out = sys.stdout
    for path in open(sys.argv[-1], encoding="utf-8").read().splitlines():
        if not path:
            continue
        make_visible(path)
        with open(path, "rb") as f:
            raw = f.read()
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                compile(raw, path, "exec", dont_inherit=True)
            answer = "ok"
        except Exception as e:  # SyntaxError, ValueError, RecursionError, MemoryError
            answer = "error: %s: %s" % (type(e).__name__, str(e).replace("\n", " "))
        out.write("==> %s <==\n%s\n" % (path, answer))
    out.flush()


main()
