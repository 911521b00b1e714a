# Seeded forward annotations (F722, and F821 for the names they hold): the
# text of a string annotation is parsed as it stands, so white space before
# it is an unexpected indent, while trailing blanks, trailing line breaks and
# a leading form feed are no harm. Strings name types wherever both peers
# read them so: annotations, explicit TypeAlias values, cast, TypeVar, the
# field types of a functional TypedDict or NamedTuple, and the arguments of a
# subscripted typing member. Every line must compile under Python 3.11 to
# 3.13.
import typing
import typing as t
from typing import (
    Generic, List, NamedTuple, Optional, TypeAlias, TypedDict, TypeVar, Union, cast,
)

import typing_extensions as te


def padded(a: " int", b: "\n int", c: "\tint", d: "\fint", e: "int ", f: "int\n") -> "\r\nint":
    pass


def spaces(a: "\x0bint", b: "int\x0b", c: "\xa0int", d: "\ufeffint", e: " \fint", f: "\f int"):
    pass


def names(a: "\fMissing1", b: "Missing2\n", c: " Missing3", d: "(\n Missing4)"):
    pass


cast(" int", 1)
T = TypeVar("T", bound=" int")
U = TypeVar("U", "\tint", str)
A: TypeAlias = " int"

B: TypeAlias = "Undefined1"
C: typing.TypeAlias = "list[Undefined2]"
D: t.TypeAlias = "Undefined3 | None"
E: te.TypeAlias = "1 +"

N1 = NamedTuple("N1", [("a", "Undefined4"), ("b", "list[Undefined5]")])
N2 = typing.NamedTuple("N2", (("a", "1 +"),))
N3 = NamedTuple("N3", a="Undefined6")
T1 = TypedDict("T1", {"a": "Undefined7", "b": " int"})
T2 = te.TypedDict("T2", a="Undefined8")
T3 = TypedDict("T3", {"a": int}, total="Undefined15")

G = Generic["/T"]
L = List[Optional["Undefined9"]]
V = Union[int, "1 +"]


def in_function():
    F: TypeAlias = "Undefined10"
    N4 = NamedTuple("N4", [("a", "Undefined11")])
    return F, N4, isinstance(1, List["Undefined12"])


class InClass:
    H: t.TypeAlias = "Undefined13"
    T3 = TypedDict("T3", {"a": "Undefined14"})
