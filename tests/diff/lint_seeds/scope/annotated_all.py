# A bare annotation of __all__ binds no list for the calls to extend.
import a, b
__all__: list
__all__.append("a")
