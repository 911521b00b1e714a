"""Star imports and the names they may or may not define."""
from os.path import *
from collections import OrderedDict

__all__ = ["join", "OrderedDict", "local_helper"]


def local_helper(a, b):
    return join(a, b) + sep


try:
    unknown_thing
except NameError:
    unknown_thing = None

print(exists, undefined_for_sure)
