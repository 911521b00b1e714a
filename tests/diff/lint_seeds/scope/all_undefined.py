"""Entries of __all__ that the module never binds."""
import os
from collections import OrderedDict

__all__ = [
    "OrderedDict",
    "missing_function",
    "print",
    "os",
]
__all__ += ["also_missing"]
__all__.extend(["defined_later", "never_defined"])
__all__.append("appended_missing")


def defined_later():
    return OrderedDict()
