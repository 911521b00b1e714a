"""A name a function declares `global` (or `nonlocal`) stays the enclosing
scope's after the function deletes it: what the function binds afterwards
(an assignment, an import, a loop or `with` target, a walrus) is that
scope's variable, never an unused local (no F841, no F401). Both peers
drop the declaration at the `del` (tests/diff/lint_divergences.txt)."""
import os

state = 0


def restores():
    global state
    saved = state
    del state
    try:
        os.getcwd()
    finally:
        state = saved


def reimports():
    global os
    del os
    import os


def loops():
    global state
    del state
    for state in range(3):
        pass


def walrus():
    global state
    del state
    (state := 5)


def outer():
    level = 1

    def inner():
        nonlocal level
        del level
        level = 2
    return inner
