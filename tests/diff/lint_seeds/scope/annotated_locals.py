"""Annotated locals without a value that nothing reads.

pyflakes 2.5 predates this check; ruff reports the same places.
"""


def annotated_only():
    total: int
    name: str = "x"
    _scratch: float
    return name


def annotated_then_read():
    count: int
    count = 1
    return count


def annotated_read_in_closure():
    result: list

    def inner():
        return result

    return inner
