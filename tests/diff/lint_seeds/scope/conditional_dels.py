# A `del` that finds its name unbound in its own scope, in an arm that may
# not run (a match case, an except handler, a for or try else block): the
# reads after it still reach the enclosing binding (F823 before the body's
# own binding; an import read so is used). Functions and classes defined in
# such an arm inherit it, except for an except handler, which is no arm of
# the bodies defined in it. Also the same dels where they surely run.
from mod import imported

x = 0


def in_case(c):
    match c:
        case 1:
            del x
    x = x + 1


def in_handler():
    try:
        pass
    except ValueError:
        del x
    x = x + 1


def in_star_handler():
    try:
        pass
    except* ValueError:
        del x
    x = x + 1


def in_try_else():
    try:
        pass
    except ValueError:
        pass
    else:
        del x
    x = x + 1


def in_for_else(c):
    for _ in c:
        pass
    else:
        del x
    x = x + 1


def read_in_case(c):
    match c:
        case 1:
            del imported
            print(imported)
    print(imported)


def read_after_handler():
    try:
        pass
    except ValueError:
        del imported
    print(imported)


class InCase:
    match __name__:
        case '1':
            del imported
    print(imported)


class InTryElse:
    try:
        pass
    except ValueError:
        pass
    else:
        del imported
    print(imported)


def outer():
    y = 1

    def inner(c):
        for _ in c:
            pass
        else:
            del y
        return y
    return inner


match __name__:
    case '1':
        def defined_in_case():
            del x
            return x

        class ClassInCase:
            del x
            print(x)
try:
    pass
except ValueError:
    def defined_in_handler():
        del x
        return x

    class ClassInHandler:
        z = 1
        del z
        print(z)
else:
    def defined_in_else():
        del x
        return x


def surely_run(c):
    for _ in c:
        del x
    with c:
        del x
    try:
        del x
    finally:
        del x
    x = 1
    return x
