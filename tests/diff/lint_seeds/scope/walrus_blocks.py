# := in comprehensions over imports of the scope around them: compared only
# within one with body or finally block (a redefinition for ruff alone);
# over an enclosing scope's import, for both peers.
import a, b, c, d
try:
    pass
finally:
    [(a := x) for x in range(3)]
with open("f"):
    [(b := x) for x in range(3)]
for _ in ():
    [(c := x) for x in range(3)]
[(d := x) for x in range(3)]


import g as gg
def f():
    import l
    with open("f"):
        [(l := x) for x in range(3)]
        [(gg := x) for x in range(3)]
