"""Strings in 3.12's type syntax are forward references, as in
TypeVar("V", bound="X"): a type alias's value, a type parameter's bound
and its constraints. Their names are read (F821) and the imports they name
used. The file needs Python 3.12."""
import json
import re

type A = "re.Pattern[str]"
type B = "Missing"
type C = list["1 +"]


def f[T: "json.JSONDecoder"](x: T):
    return x


class K[U: ("Missing1", int)]:
    type E = "list[Missing2]"

    def m[V: "Missing3"](self): ...


def h():
    type D = "Missing4"
    return D
