"""Oracle for `twfront symtable`: CPython's symbol table per file.

    oracle_symtable.py LIST

For each file: "==> FILE <==" and one line of JSON, the blocks in pre-order,
each [type, name, lineno, {symbol: flags}, [child indices]], with the symbol
keys sorted (CPython appends free names in set order, so only the set is
meaningful); or "error: LINE:COL: MESSAGE" when CPython refuses the file
before or while building the table; or "error: undecodable".
"""

import _symtable
import json
import sys
import warnings

from oracle_common import serve


def blocks(top):
    out = []

    def walk(entry):
        me = len(out)
        out.append(None)
        kids = [walk(c) for c in entry.children]
        symbols = dict(sorted(entry.symbols.items()))
        out[me] = [entry.type, entry.name, entry.lineno, symbols, kids]
        return me

    walk(top)
    return out


def answer(text, path):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            top = _symtable.symtable(text, path, "exec")
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno, e.offset, e.msg)
    except Exception as e:  # RecursionError, MemoryError, ValueError, SystemError
        return "error: %s: %s" % (type(e).__name__, e)
    return json.dumps(blocks(top), ensure_ascii=False, separators=(",", ":"))


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    serve(answer)
