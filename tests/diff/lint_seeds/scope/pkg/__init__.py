"""A package whose __all__ names submodules that live beside it.

pyflakes skips every __all__ entry of an __init__.py; this checker looks for
a module file or a package directory of that name and reports the rest.
"""
from .helpers import helper

__all__ = ["helper", "helpers", "sub", "not_a_module", "also.not"]
