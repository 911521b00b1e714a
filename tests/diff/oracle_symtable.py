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
import os
import sys
import warnings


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


def make_visible(path):
    """Under pyodide, mounts the host folder of a file it cannot see yet."""
    if sys.platform != "emscripten" or os.path.exists(path):
        return
    import js
    import pyodide_js
    from pyodide.ffi import to_js

    folder = os.path.dirname(path)
    try:
        pyodide_js.FS.mkdirTree(folder)
    except Exception:
        pass
    options = to_js({"root": folder}, dict_converter=js.Object.fromEntries)
    pyodide_js.FS.mount(pyodide_js.FS.filesystems.NODEFS, options, folder)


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
            top = _symtable.symtable(text, path, "exec")
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno, e.offset, e.msg)
    except Exception as e:  # RecursionError, MemoryError, ValueError, SystemError
        return "error: %s: %s" % (type(e).__name__, e)
    return json.dumps(blocks(top), ensure_ascii=False, separators=(",", ":"))


def main():
    sys.setrecursionlimit(10000)
    out = sys.stdout
    for path in open(sys.argv[1], encoding="utf-8").read().splitlines():
        if not path:
            continue
        make_visible(path)
        with open(path, "rb") as f:
            raw = f.read()
        out.write("==> %s <==\n%s\n" % (path, answer(raw, path)))
    out.flush()


if __name__ == "__main__":
    main()
