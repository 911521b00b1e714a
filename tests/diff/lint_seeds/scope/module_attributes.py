"""Names a module's code cannot read: `__dict__`, `__path__` outside a
package's __init__.py, and a name declared global at module level.

Every line must compile under Python 3.11 to 3.13.
"""
global undeclared
print(undeclared)
print(__dict__)
print(__path__)


def later():
    print(__path__)
    __path__ = 1
    return __path__
