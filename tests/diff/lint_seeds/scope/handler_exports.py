# An except name over an unused binding, the name exported afterwards: the
# export reaches what the handler's end left, the binding stays redefined.
import os1
try:
    pass
except ValueError as os1:
    pass
__all__ = ["os1"]
from m import os2
try:
    pass
except ValueError as os2:
    print(os2)
__all__ += ["os2"]
def os3(): pass
try:
    pass
except ValueError as os3:
    pass
__all__ += ["os3"]
