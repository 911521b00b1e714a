"""Oracle for `twfront check`: CPython's compile() verdict per file.

    oracle_check.py LIST

LIST holds one path per line. For each file: "==> FILE <==" and then "ok",
or "error: LINE:COL: MESSAGE" for a SyntaxError (COL is CPython's offset),
or "error: TYPE: MESSAGE" for another refusal (RecursionError, MemoryError,
  or an internal error of that CPython),
or "error: undecodable" for text that is not UTF-8.
"""

import warnings

from oracle_common import serve


def answer(text, path):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            compile(text, path, "exec", dont_inherit=True)
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno, e.offset, e.msg)
    except Exception as e:  # RecursionError, MemoryError, ValueError, SystemError
        return "error: %s: %s" % (type(e).__name__, e)
    return "ok"


if __name__ == "__main__":
    serve(answer)
