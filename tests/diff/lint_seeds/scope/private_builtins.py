"""3.13's `_IncompleteInputError` is in `dir(builtins)` but is the
interactive console's private class: reading it is undefined on every
grammar, as in both peers (CPython's own codeop.py catches it)."""


def compile_command(source):
    try:
        return compile(source, "<input>", "single")
    except _IncompleteInputError as e:
        return e


class Console:
    incomplete = _IncompleteInputError

    def check(self, error):
        return isinstance(error, (SyntaxError, _IncompleteInputError))


handler = lambda: _IncompleteInputError
print([_IncompleteInputError for _ in range(1)])
__all__ = ["compile_command", "_IncompleteInputError"]
