# Annotations of nested functions and classes read the enclosing function's
# locals on every grammar: 3.14's lazy annotations are closures over the
# scope they stand in, not strings read with the module's globals. A local
# bound before the annotation is what they read, also when it is rebound
# after it.
from typing import Optional
from typing import Optional as B


class A:
    pass


def local_alias():
    A = Optional[int]

    def foo(a: A) -> None:
        pass

    class K:
        b: A
    return foo, K


def local_over_import():
    B = int

    def foo(a: B) -> None:
        pass
    return foo


def local_rebound_after():
    B = int

    def foo(a: B) -> None:
        pass
    B = str
    return foo
