# match captures over unused imports before the statement: redefinitions,
# whatever the pattern; an import in a case body is compared as in an if arm.
import a, b, c, d, e, f
match 1:
    case [a]:
        pass
    case (1 | 2) as b:
        pass
    case {"k": c, **d}:
        pass
    case [*e] if e:
        pass
    case C(x=f):
        pass


def in_function():
    import pkg, other
    match 1:
        case {"k": pkg}:
            pass
        case 2:
            import other
    return pkg, other
