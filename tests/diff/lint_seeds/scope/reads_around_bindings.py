# Reads of names around their bindings: several reads before a function's
# own binding of the name (one finding, at the last), reads after a `del`
# that found the name unbound in its scope (an imported Literal alias is an
# unknown name there, whose subscript reads no string among values),
# submodule imports replaced by another import of their package (only the
# last import of the name is judged), and the field names of a functional
# NamedTuple, read without their own form.
import typing_extensions
from typing import Literal as L
from typing import NamedTuple
from typing_extensions import Optional as XOpt
from elsewhere import Unused1
import p1.sub
import p1
import p2.sub
import p2.other

x = 1
MODES = (L,)


def reads():
    print(x)
    y = [x]
    z = x.real
    x = 2
    return x, y, z


def reads_after_del():
    x = 1
    del x
    print(x)
    y = x
    x = 2
    return x, y


def failed_del():
    del L
    v: L["a b"] = None
    w = L["Undef1"]
    return v, w


class FailedDel:
    del L
    v: L["c d"]
    w = L["Undef2"]


N1 = NamedTuple("N1", [(XOpt["e f"], int)])
N2 = NamedTuple("N2", [(typing_extensions.Dict["Unused1", int], int)])
N3 = NamedTuple(XOpt["g h"], [("a", int)])
