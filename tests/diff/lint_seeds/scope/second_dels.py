# A second del of a name whose variable a first del surely deleted raises
# NameError: a builtin's name the module bound itself (a module-level del
# never reaches the builtins), and a name declared global or nonlocal, until
# the declaring body binds it again. An `if` may skip either del.
iter = iter
del iter
del iter

from os import open
del open
if __name__:
    del open
del open

x = 1


def f():
    global x
    del x
    del x
    x = 2
    del x


def g():
    y = 1

    def h():
        nonlocal y
        del y
        del y
    return h


class C:
    global z
    del z
    del z


def k(v):
    global w
    del w
    if v:
        del w
    match v:
        case 1:
            del w


# After the module deleted its own binding of a builtin's name, a read finds
# the builtin, as CPython reads it.
print = print
del print
print(2)


def m():
    return print


# The else block of a `for` loop that never breaks runs whenever the loop
# ends: a del there deletes the name as a plain one does, and a second del
# after it raises NameError (ruff keeps names deleted in else blocks).
len = len
for _ in m():
    pass
else:
    del len
del len

u = 1


def n():
    global u
    for _ in m():
        pass
    else:
        del u
    del u


def o():
    t = 1

    def inner():
        nonlocal t
        for _ in m():
            for _ in m():
                break
        else:
            del t
        del t
    return inner


# One whose loop may break, a `while` loop's and a `try` statement's else
# block may not run.
repr = repr
for _ in m():
    break
else:
    del repr
del repr
hash = hash
while m():
    pass
else:
    del hash
del hash
