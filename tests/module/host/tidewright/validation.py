"""The host's compile verdict, as the native module's fallback asks for it.

`compile_error_tuple` asks CPython's own compile() and answers None (the
file compiles: the host checks it itself) or (line, column, message).

Tests steer it through two module-level switches:
- `calls` records the (text, path) of every call, so a test can see which
  files were handed back to the host;
- `override`, when set, is called instead of compile() with (text, path),
  so a test can make the host raise or return anything at all.
"""

import threading

calls = []
override = None
_lock = threading.Lock()


def compile_error_tuple(text, path):
    with _lock:
        calls.append((text, path))
    if override is not None:
        return override(text, path)
    try:
        compile(text, path, "exec", dont_inherit=True)
    except SyntaxError as error:
        return (error.lineno or 1, error.offset or 1, error.msg)
    except ValueError as error:
        # Older interpreters refuse a NUL character with ValueError.
        return (1, 1, str(error))
    return None


def reset():
    global override
    with _lock:
        calls.clear()
    override = None
