"""Names that an except clause, a comprehension, a loop or a with statement
binds over an earlier binding, and the overload excuse.

Every line must compile under Python 3.11 to 3.13.
"""
import typing
import typing_extensions as te
from typing import overload as ov
from foo import overload
import matplotlib.pyplot as plt
import matplotlib.cm
import a.b
import a.b as ab
import os.path
from collections import os
import json
from m import val, other, shadowed, again
import _private
import _private
from m import exported

__all__.extend(["exported"])
plt.show()
print(ab)


@ov
def typed(x: int) -> int: ...


def typed(x):
    return x


@typing.overload
def spelled(x: int) -> int: ...


def spelled(x):
    return x


@te.overload
def extended(x: int) -> int: ...


def extended(x):
    return x


@overload
def foreign(x: int) -> int: ...


def foreign(x):
    return x


try:
    pass
except ValueError as json:
    pass

try:
    pass
except ValueError as item:
    item = 1
print(item)

name = 1
try:
    pass
except Exception as name:
    pass
print(name)
try:
    pass
except Exception as name:
    pass

[val for val in range(3)]
list(other for other in range(3))


class Loops:
    for shadowed in range(3):
        pass
    x = [again for again in range(3)]


with open("f") as handle:
    pass


def handle():
    pass


def handlers():
    kept = 1
    try:
        pass
    except Exception as kept:
        pass
    print(kept)
    try:
        pass
    except ValueError as p:
        p = 1
    try:
        pass
    except ValueError as q:
        q = 1
    print(q)


def comprehension():
    import sys
    return [sys for sys in range(3)]
