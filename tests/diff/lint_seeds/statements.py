# Seeded findings of the statement checks (E401, E402, E701-E703, E711-E714,
# E721, E722, E731, E741): the sampled library files in CI may miss the rarer
# ones. Every line must compile under Python 3.11 to 3.13.
"""Docstrings, __future__ imports and dunder assignments may precede imports."""
from __future__ import annotations

__version__ = "1"
import os, sys

print(sys.argv)
import json

a = b = x = None
if a: print(a)
while b: b = None
class Empty: ...
for i in range(2): pass
try: x = 1
except ValueError: pass
x = 1; x = 2
x = 3;
if x == None or None != x:
    pass
if x == True or x != False:
    pass
if not x in (1, 2) or not (x) in a:
    pass
if not x is None:
    pass
if type(a) == type(b) or type(a) is not type(b) or type(a) == int:
    pass
try:
    pass
except:
    pass
f = lambda: 0
f.attr = lambda: 1
l = 1
for I in range(2):
    O = [l for l in range(I)]


def g(l, *O):
    with open(os.devnull) as I:
        return l, O, I, json
