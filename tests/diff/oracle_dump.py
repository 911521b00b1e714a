"""Oracle for `twfront dump`: CPython's own parse of each file.

    oracle_dump.py [--positions] LIST

LIST names one file per line. For each file it prints "==> FILE <==" and one
answer line: ast.dump of the module (with --positions, include_attributes=True;
3.13 and later need show_empty=True to print the empty lists that 3.12 prints),
or "error: LINE:COL: MESSAGE" from the SyntaxError of ast.parse, or, when the
parser gives up on a too deep input, "error: 0:0: MESSAGE" from the
MemoryError or RecursionError it raises.
"""

import ast
import sys

from oracle_common import serve


def answer(text, positions):
    try:
        tree = ast.parse(text)
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno or 0, e.offset or 0, e.msg)
    except (MemoryError, RecursionError) as e:
        return "error: 0:0: %s" % e
    except Exception as e:  # e.g. 3.12's compile() refusing what a newer version writes
        return "error: exception: %s: %s" % (type(e).__name__, e)
    kw = {"show_empty": True} if sys.version_info >= (3, 13) else {}
    try:
        return ast.dump(tree, include_attributes=positions, **kw)
    except RecursionError:
        return "error: dump too deep"


if __name__ == "__main__":
    positions = "--positions" in sys.argv[1:-1]
    serve(lambda text, path: answer(text, positions).replace("\n", "\\n"))
