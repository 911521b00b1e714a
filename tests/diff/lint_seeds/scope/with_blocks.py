"""A `with` block is no branch: a definition or import repeated in another
`with` block, or after one, redefines it (F811), as pyflakes has it. Only
`if`, `try` and `match` open alternatives; ruff also takes every `with`
body and `finally` block for one (tests/diff/lint_divergences.txt). The
redefinitions that only ruff reports (a def or class over an assignment,
an import, def or class directly in a loop over an import, where pyflakes
reports the loop's shadowing) are compared as ruff compares them: within
one such block only."""
import contextlib


def classes(ctx):
    with ctx:
        class Thing:
            pass
    with ctx:
        class Thing:
            pass


def functions(ctx):
    with ctx:
        def helper():
            pass
    def helper():
        pass


def nested(ctx):
    with ctx:
        with ctx:
            import json
        import json
    return json


async def asynchronous(ctx):
    async with ctx:
        class Result:
            pass
    async with ctx:
        class Result:
            pass


class Holder:
    with contextlib.suppress(Exception):
        def method(self):
            pass
    with contextlib.suppress(Exception):
        def method(self):
            pass


with contextlib.suppress(ImportError):
    import csv
with contextlib.suppress(ImportError):
    import csv
print(csv)


def in_loops(ctx):
    for _ in ctx:
        class Again:
            pass
    with ctx:
        class Again:
            pass


def over_assignments(ctx):
    handler = None
    with ctx:
        class handler:
            pass
    with ctx:
        parser = None
    def parser():
        pass
    try:
        pass
    finally:
        def handler():
            pass
    with ctx:
        codec = None

        class codec:
            pass
    return handler, parser, codec


def in_loops_over_imports(ctx):
    with ctx:
        import pickle
    for _ in ctx:
        import pickle
    try:
        import shelve
    finally:
        for _ in ctx:
            def shelve():
                pass
    return pickle, shelve
