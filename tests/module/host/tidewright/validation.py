"""The host's compile verdict, as the native module's fallback asks for it.

`compile_error_tuple` asks CPython's own compile() and answers None (the
file compiles: the host checks it itself) or (line, column, message) for
every file that compile() refuses: a SyntaxError, and also the MemoryError
and RecursionError that CPython raises for a file nested too deeply, with
CPython's message, at line 1, column 1 where the error names no place.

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
    except MemoryError as error:
        # The parser's refusal of a file nested too deeply ("Parser stack
        # overflowed - Python source too complex to parse") carries its
        # message; a MemoryError without one is the process running out of
        # memory, which says nothing about the file.
        if not error.args:
            raise
        return (1, 1, str(error))
    except RecursionError as error:
        # The compiler's refusal of a tree too deep for it ("maximum
        # recursion depth exceeded during compilation"): a long attribute
        # chain or sum, or thousands of unary operators that the parser
        # still takes.
        return (1, 1, str(error))
    return None


def reset():
    global override
    with _lock:
        calls.clear()
    override = None
