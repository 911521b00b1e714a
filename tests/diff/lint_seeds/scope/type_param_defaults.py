"""A type parameter's default is a type: its strings are forward
references. The file needs Python 3.13."""
import decimal


def g[U = "Missing"]():
    pass


class Box[T = "decimal.Decimal", **P = "[Missing2]"]:
    pass
