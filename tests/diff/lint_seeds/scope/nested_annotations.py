# Annotations of nested functions and classes read the enclosing function's
# locals on every grammar: 3.14's lazy annotations are closures over the
# scope they stand in, not strings read with the module's globals. A local
# bound before the annotation is what they read, also when it is rebound
# after it.
from typing import Optional
from typing import Optional as B


class A: ...


def local_alias():
    A = Optional[int]

    def foo(a: A) -> None: ...

    class K:
        b: A
    return foo, K


def local_over_import():
    B = int

    def foo(a: B) -> None: ...
    return foo


def local_rebound_after():
    B = int

    def foo(a: B) -> None: ...
    B = str
    return foo
