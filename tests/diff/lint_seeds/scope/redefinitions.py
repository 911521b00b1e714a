"""Redefinitions of unused bindings and unused locals."""
import os
import os
import sys

try:
    from json import dumps
except ImportError:
    def dumps(obj):
        return str(obj)

if sys.platform == "win32":
    sep = "\\"
else:
    sep = "/"


def helper():
    return 1


def helper():
    return 2


def _private():
    return 1


def _private():
    return 2


Thing = None


class Thing:
    pass


def loads(text):
    return text


try:
    from json import loads
except ImportError:
    pass


def body():
    result = compute()
    _scratch = compute()
    total = compute()
    total = compute()
    item = None
    while item is None:
        item = compute()
        del item
    try:
        pass
    except ValueError as err:
        pass
    return os, dumps, sep, helper, _private, Thing, loads


def compute():
    import os
    return os


def shadow():
    import sys
    return sys
