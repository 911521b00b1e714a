# Seeded findings of the syntax checks (F541, F601, F602, F631-F634, F722,
# F901) and the ambiguous definition names (E742, E743). Every line must
# compile under Python 3.11 to 3.13.
import sys
from typing import Annotated, Literal, Optional, TypeAlias, cast

a = b = x = y = 1

assert (x, "message")
assert ()
if (a, b):
    pass
elif (a,):
    pass
while (a,):
    break

x is 1
x is not "a"
x is ()
1 is x
x is None
x is (1, (2, None))

d1 = {"a": 1, "a": 2, "a": 3}
d2 = {1: 0, 1.0: 0}
d3 = {x: 1, **d1, x: 2}
d4 = {(1, 2): 0, (1, 2): 1}

s1 = f"abc"
s2 = f"{x:>10}"
s3 = f"{x}" f"b"
s4 = ("a" f"b"
      f"c")

print >> sys.stderr, "x"
x >> 2


def f1(p: "List[int"):
    pass


def f2(p: Literal["not a type"], q: Annotated[int, "meta data"]) -> Optional["Foo("]:
    pass


v1: "x = 1" = 1
v2: "a; b" = 2


def raise_it():
    raise NotImplemented


def raise_call():
    raise NotImplemented("x")


def l():
    pass


class I:
    pass


class O:
    def l(self):
        pass


Alias: TypeAlias = "list["
checked: "123 is not y"
keyed: "{1: 2, 1: 3}"
casted = cast("dict[", x)
