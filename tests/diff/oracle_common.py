"""What every oracle script shares: reading the file list, making files
visible under pyodide, decoding, and printing "==> FILE <==" sections.

An oracle script defines answer(text, path) -> str for a decoded file and
calls serve(answer). Files that are not UTF-8 answer "error: undecodable",
as twfront does; a leading byte-order mark is dropped first.
"""

import os
import sys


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


def decode(raw):
    """The text of a file's bytes, or None when it is not UTF-8."""
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return None


def serve(answer, list_path=None):
    """Prints each listed file's section, answer(text, path) giving its line."""
    list_path = list_path or sys.argv[-1]
    out = sys.stdout
    for path in open(list_path, encoding="utf-8").read().splitlines():
        if not path:
            continue
        make_visible(path)
        with open(path, "rb") as f:
            text = decode(f.read())
        line = "error: undecodable" if text is None else answer(text, path)
        out.write("==> %s <==\n%s\n" % (path, line))
    out.flush()
