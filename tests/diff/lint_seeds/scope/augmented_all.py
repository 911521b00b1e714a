# __all__ += [...] while __all__ is unbound (NameError) or only annotated:
# later calls that extend it export nothing.
import a, b, c, d
__all__ += ["x"]
__all__.append("a")
__all__ += ["y"]
__all__.extend(["b"])
