"""A starred string annotation ('*Ts', as `*args: *Ts` is written since
3.11) parses as one expression statement, as pyflakes and CPython's
typing.get_type_hints read it: no F722; its names are read. Forms that do
not parse give F722 on every side. ruff refuses every starred expression
(tests/diff/lint_divergences.txt)."""
from typing import Tuple, TypeVarTuple

Ts = TypeVarTuple("Ts")


def variadic(*args: "*Ts"):
    return args


def tupled(*args: "*tuple[int, str]"):
    return args


def undefined(*args: "*Missing1"):
    return args


plain: "*Ts"
pair: "*Ts, int"
nested: "Tuple[int, '*Ts']"
parenthesized: "(*Ts)"
bare: "*"
doubled: "**Ts"
