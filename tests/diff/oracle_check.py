"""Oracle for `twfront check`: CPython's compile() verdict per file.

    oracle_check.py LIST

LIST holds one path per line. For each file: "==> FILE <==" and then "ok",
or "error: LINE:COL: MESSAGE" for a SyntaxError (COL is CPython's offset),
or "error: TYPE: MESSAGE" for another refusal (RecursionError, MemoryError,
  or an internal error of that CPython),
or "error: undecodable" for text that is not UTF-8.
"""

import os
import sys
import warnings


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
            compile(text, path, "exec", dont_inherit=True)
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno, e.offset, e.msg)
    except Exception as e:  # RecursionError, MemoryError, ValueError, SystemError
        return "error: %s: %s" % (type(e).__name__, e)
    return "ok"


def main():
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
