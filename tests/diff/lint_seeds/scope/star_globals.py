# Under a star import, names declared global by functions: found by the
# module's own walk only after a def declaring them in its own body.
from os.path import *
print(early)
def f():
    global early, late, shown
    def g():
        global nested
        nested = 1
    return g
print(late, nested)
class K:
    def m(self):
        global meth
print(meth, shown)
