"""Strings read as types outside annotations mark the names in them used:
the value of an explicit TypeAlias, the arguments of a typing generic, the
field types of a functional TypedDict or NamedTuple."""
from collections import OrderedDict
from decimal import Decimal
from fractions import Fraction
from functools import partial
from pathlib import Path
from queue import Queue
from typing import Callable, NamedTuple, Optional, TypeAlias, TypedDict

import typing

Partial: TypeAlias = "partial[int]"
Alias = Optional["Queue[str]"]
handler = Callable[["OrderedDict[str, int]"], None]
Entry = TypedDict("Entry", {"size": "Decimal"})
Point = NamedTuple("Point", [("x", "Fraction")])
Where = typing.NamedTuple("Where", [("path", "Path")])
