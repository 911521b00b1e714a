# A string is a type (F722 when it does not parse, F821 for the names it
# misses) by the binding its form's name has where the string stands: an
# alias of a typing form that is rebound, deleted, shadowed in an enclosing
# scope or replaced by a fallback definition is whatever it is bound to
# there, and an import made after a function counts in its body. F722 and
# F821 decide each string alike. Every line must compile under Python 3.11.
import contextlib
from typing import List, Literal as L1

L1 = dict
a1: L1["a b"]
b1: L1["Undef1"]

from typing import Literal as L2  # noqa: E402


def shadowed_by_a_parameter(L2):
    a: L2["a b"] = 1
    b: L2["Undef2"] = 1
    return a, b


from typing import Annotated as A3  # noqa: E402

A3 = dict
a3: A3[int, "a b"]
b3: A3[int, "Undef3"]

from typing import cast  # noqa: E402

cast = lambda t, v: v  # noqa: E731
a4 = cast("a b", 1)
b4 = cast("Undef4", 1)

import typing as t5  # noqa: E402

t5 = None
a5 = t5.cast("a b", 1)
b5 = t5.cast("Undef5", 1)

from typing import cast as c6  # noqa: E402

del c6


def c6(t, v):
    return v


a6 = c6("a b", 1)
b6 = c6("Undef6", 1)

try:
    from typing import cast as c7
    a7 = c7("a b", 1)
    b7 = c7("Undef7", 1)
except ImportError:
    def c7(t, v):
        return v
c7("c d", 1)
c7("Undef8", 1)


def parameter_named_list(List):
    return List["a b"], List["Undef9"]


def rebound_in_the_function():
    List = dict
    return List["a b"], List["Undef10"]


def enclosing():
    List = dict

    def inner():
        return List["a b"], List["Undef11"]
    return inner


class Attribute:
    List = dict
    a = List["a b"]
    b = List["Undef12"]


F13 = lambda List: (List["a b"], List["Undef13"])  # noqa: E731
X14 = [List["a b"] for List in [dict]]
Y14 = [List["Undef14"] for List in [dict]]


def local_import():
    from typing import Optional
    return Optional


def reads_another_functions_import():
    return Optional["a b"], Optional["Undef15"]  # noqa: F821


def reads_a_later_import():
    return c17("a b", 1), c17("Undef16", 1)


from typing import cast as c17  # noqa: E402

from typing import Optional as O18  # noqa: E402

a18 = O18["a b"]
b18 = O18["Undef18"]
for O18 in [dict]:
    pass
c18 = O18["c d"]
d18 = O18["Undef19"]
with contextlib.nullcontext(dict) as O18:
    pass
e18 = O18["e f"]
f18 = O18["Undef20"]
