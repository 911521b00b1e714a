#!/usr/bin/env python3
"""Writes the lint pass's product seeds: typing's forms and the scope
checker's bindings, each axis crossed with every other.

    gen_form_products.py --out DIR [--check]
                         [--ci-subset DIR [--baseline TWLINT | --passing TWLINT]
                          [--families NAME,...] [--cache DIR]] [--jobs J]

Seeds that vary one form at a time miss what breaks where forms meet: a form
nested in another, a keyword argument in place of a positional one, an alias
rebound in some scope. Here every program crosses the axes of its family,
one case per file (DIR/FAMILY/FAMILY_NNNNN.py, about 22,600 files), for
tests/diff/lint_old_new.py to compare builds with flake8 and ruff:

  forms        each form of typing (Literal, Annotated, cast, NewType,
               TypeVar, NamedTuple, TypedDict, Optional, List, Union, Dict,
               ForwardRef, a plain call, a string) nested in every other, by
               position and by keyword, in every place a type stands
               (variable, parameter, return and local annotations, an
               explicit TypeAlias, a value, a function's body), spelled
               plain, as typing.X, t.X, typing_extensions.X or under an
               alias of either module;
  rebind       an alias or name of typing (and the modules themselves)
               rebound or shadowed by every kind of binding (assignment,
               parameter, del, another import, def, class, for, except, with,
               :=, global) at module, function and class scope, before and
               after the uses;
  imports_at   typing's import after its use, inside another function, under
               TYPE_CHECKING, with an ImportError fallback, rebound and
               imported again;
  strings      string annotations (one line, nested strings, triple-quoted
               over lines, a backslash after the quotes, concatenated,
               escaped) in every place;
  syntax       3.12's type syntax (type aliases, bounds, constraints) around
               every form, and syntax_defaults 3.13's defaults (valid from
               3.13 only); strings_syntax the strings in it. flake8 on 3.11
               reads none of these files.
  handlers     except-clause names under global and nonlocal, with an outer
               local of the same name, read inside the handler, after it or
               nowhere;
  deletes      a module-level del (plain, twice, in try, in if arms) of a name
               that functions or class bodies declare global, read in
               functions defined before and after, lambdas and class bodies;
  annotated    a module-level annotation without value (also under
               `if False:` and `if TYPE_CHECKING:`) with a function's
               `global x; x = ...` and reads elsewhere;
  imports      repeated imports of one name (`import p` and
               `import p.sub as p`, either order, from-imports, aliases) at
               module level, in functions, classes and if/try arms, read or not;
  arms_function, arms_module_class
               a del, an assignment, an import or a walrus in a comprehension
               in an arm that may not run (if, elif, else, while and its
               else, for and its else, try's body, except, try's else,
               finally, a match case, the last case, with, a comprehension's
               condition), over no binding, one in the same scope or one at
               module level, the name unread, read before, read after or
               rebuilt from itself (`x = x + 1`) after; in a function body
               (1,140 cases) and at module level and in a class body (1,524);
  captures     each kind of match pattern that binds (a name, `as`, an
               or-pattern under `as`, sequence, star, tuple, mapping value
               and rest, class pattern by position and keyword, an
               or-pattern of two) over an import, from-import, aliased
               import, assignment or module-level import, at module,
               function and class scope, unread or read in the case, after
               the match or in the guard (748);
  nested_globals
               `global x` in a function, a nested function, a method, a class
               body or a class in a function, doing nothing else or reading,
               assigning, augmenting, deleting or importing x, beside a star
               import (first or last), a module assignment or neither, x read
               at module level before or after, in another function or
               listed in __all__ (600);
  dunder_all   __all__ unbound, assigned (also annotated, concatenated) or
               extended while unbound, then assigned again, `+=`, `.extend`,
               `.append`, `.remove` or `__all__ + [...]` (also under if),
               listing a name bound by an import, a from-import, an
               except-handler name (alone, or after an import of the name),
               a walrus (also in a comprehension, also after an import), an
               assignment, nothing, or nothing beside a star import (1,100);
  lazy_rebinds a later binding, of every kind (assignment, import, def,
               class, for, with, match capture, a walrus in a comprehension,
               an assignment then del, an except clause's name), plainly or
               in an arm, of the name that a lazy annotation reads, by the
               function around the annotated scope (one, two or three deep),
               or by the class body of a method or attribute, over a module
               or local binding or none, plain, in a subscript or a string,
               with and without the future import (2,142). Under 14
               they read the owner's last binding, which CPython 3.14
               decides: tests/diff/lint_lazy_oracle.py asks it;
  second_dels  a first `del` (plainly, in every kind of arm, a loop's else
               with and without `break`, a `while` loop's or a `try`
               statement's else, a `for` loop's else inside a `try` or `with`
               body or around a loop that breaks) and a second one of a
               builtin's name the module bound, or of a name a function,
               nested function or class body declares global or nonlocal,
               with a read or a rebinding between or a read after (1,284);
  fstring_types
               f-strings without placeholders (or with one, prefixed,
               concatenated, nested in a format spec, in a subscript, beside
               bytes) inside strings in every place a string is read as a type
               (225);
  fstring_nested
               f-strings inside a string nested in a string type that only
               its own escapes make (quotes, \\x, octal, \\N{...}, \\u, a line
               continuation; in a raw or concatenated string, two strings
               deep), in every place a string is read as a type (275);
  class_arms   a class body (at module level, in a function, nested in
               another) binding the name that its methods' or its own
               annotations read, by every kind of binding, in every kind of
               arm (if, elif, else, while and its else, for and its else,
               try's body, except, try's else, finally, a match case, with,
               deleted in an if arm), over a module import, nothing or a
               local of the function around (614). Under 14 an arm that may
               not run leaves the module's binding read too;
  lazy_bare    a module-level bare annotation (also under if, assigned later
               or in an if arm, after an import, with a global assignment the
               module calls) or one of the function around, read by an
               annotation in every place (parameters, return, class and
               module variables, methods, nested scopes, a comprehension),
               plain, in a subscript or a string (134). Under 14 the
               annotations are evaluated lazily: a bare annotation binds
               nothing for them;
  lazy_annotations
               an enclosing function's local (assignment, import, class,
               parameter, walrus, for target), bound before or after a
               nested function or class whose annotation reads it (parameter,
               return, keyword-only parameter, local annotation, class
               attribute, method parameter), plain, as a string or in
               Optional[...], with and without the future import, beside a
               module-level binding of the name (class, import, assignment)
               or none (1,584). Grammar 14 evaluates these annotations
               lazily, in the scope they stand in: the rows of a case bound
               before should be those of grammar 12, which the peers cannot
               say (flake8 runs on 3.11, and ruff's 3.14 target reads them
               as postponed).

Every string that a case holds either does not parse ("a b", " int"), or
names an undefined name (U...) or a defined one (an import that nothing else
reads, so that reading it shows as the absence of F401): reading it as a
type or as a value shows in the rows. Each form program comes with and
without `from __future__ import annotations` across the product. Names carry
the case's number, so that cases of one family can share a file without
meeting. The output depends on nothing but this script; --check compiles
every file with CPython 3.12.1 and 3.13.0 (pyenv; syntax_defaults with
3.13.0 alone).

--ci-subset DIR writes the few hundred cases that CI compares with the peers
(tests/diff/lint_seeds/form_products, read by lint_peers.py): per family
a few cases of each shape where the last faults stood (CI_PICKS) and others
spread over the product, only cases on which flake8 and ruff give the same
rows, merged into one file per family and future import; a case whose
module-level statements change how the others read (__all__, a star
import) gets a file of its own (FAMILY_NNNNN.py, a few per family), and
forms where the module departs from both peers on purpose (CI_SKIP) stay
out. It asks the peers through lint_old_new.py's cache (--cache), and
checks that each merged file gives every case its own rows, dropping the
cases that read differently beside the others. --baseline TWLINT also takes
a few cases of each kind of fault that build makes, so that the subset
holds them until they are fixed; --passing TWLINT leaves out every case that
build gets wrong, for families added before their faults are fixed (CI
compares the subset with the peers at 99%). --families rewrites only the
named families' files and keeps the others'.
"""

import argparse
import collections
import itertools
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import difftest  # noqa: E402
from gen_scope_variants import indent  # noqa: E402


class Program:
    """One case: a comment saying what it is, whether it takes the future
    import, its import lines (kept apart so that cases can share a file
    with one set of imports) and its body."""

    def __init__(self, what, body, imports=(), future=False, alone=False):
        self.what = what
        self.body = body if body.endswith("\n") else body + "\n"
        self.imports = list(dict.fromkeys(imports))
        self.future = future
        # A case whose module-level statements change how the others read
        # (__all__, a star import) cannot share a file with them.
        self.alone = alone

    def text(self):
        head = "# %s\n" % self.what
        if self.future:
            head += "from __future__ import annotations\n"
        if self.imports:
            head += "\n".join(self.imports) + "\n"
        return head + "\n\n" + self.body


# ---------------------------------------------------------------------------
# Spellings of typing's names.

SPELLINGS = ("plain", "typing", "t", "te", "alias", "te_alias")
SHORT = {"Literal": "Lit", "Annotated": "Ann", "cast": "Cast", "NewType": "NewT", "TypeVar": "TVar",
         "NamedTuple": "NTup", "TypedDict": "TDict", "Optional": "Opt", "List": "Lst", "Union": "Uni",
         "Dict": "Dct", "ForwardRef": "FRef"}


def spelled(name, spelling):
    """(expression, import line) naming typing's `name`."""
    if spelling == "plain":
        return name, "from typing import %s" % name
    if spelling == "typing":
        return "typing." + name, "import typing"
    if spelling == "t":
        return "t." + name, "import typing as t"
    if spelling == "te":
        return "typing_extensions." + name, "import typing_extensions"
    if spelling == "alias":
        return SHORT[name], "from typing import %s as %s" % (name, SHORT[name])
    return "X" + SHORT[name], "from typing_extensions import %s as X%s" % (name, SHORT[name])


# A form around one slot ($), where @ stands for typing's name. The string
# form quotes what it holds.
FORMS = [
    ("Literal", "Literal", "@[$]"),
    ("Annotated.type", "Annotated", "@[$, 0]"),
    ("Annotated.meta", "Annotated", "@[int, $]"),
    ("cast.type", "cast", "@($, 1)"),
    ("cast.typ=", "cast", "@(typ=$, val=1)"),
    ("cast.value", "cast", "@(int, $)"),
    ("cast.val=", "cast", "@(val=$, typ=int)"),
    ("NewType.type", "NewType", '@("N", $)'),
    ("NewType.tp=", "NewType", '@("N", tp=$)'),
    ("NewType.name", "NewType", "@($, int)"),
    ("TypeVar.bound=", "TypeVar", '@("T", bound=$)'),
    ("TypeVar.constraint", "TypeVar", '@("T", $, int)'),
    ("TypeVar.covariant=", "TypeVar", '@("T", covariant=$)'),
    ("NamedTuple.field type", "NamedTuple", '@("N", [("a", $)])'),
    ("NamedTuple.field name", "NamedTuple", '@("N", [($, int)])'),
    ("NamedTuple.keyword", "NamedTuple", '@("N", a=$)'),
    ("TypedDict.value", "TypedDict", '@("D", {"k": $})'),
    ("TypedDict.key", "TypedDict", '@("D", {$: int})'),
    ("Optional", "Optional", "@[$]"),
    ("List", "List", "@[$]"),
    ("Union", "Union", "@[int, $]"),
    ("Dict.key", "Dict", "@[$, int]"),
    ("ForwardRef", "ForwardRef", "@($)"),
    ("call", None, "g($)"),
    ("call.keyword", None, "g(a=$)"),
    ("string", None, None),
]


def wrap(form, spelling, inner, imports):
    """The form around `inner`, adding the import it needs."""
    _, name, template = form
    if template is None:
        return repr(inner)
    if name is None:
        imports.append("from helpers import g")
        return template.replace("$", inner)
    text, line = spelled(name, spelling)
    imports.append(line)
    return template.replace("@", text).replace("$", inner)


def contents(k, which, bad="a b"):
    """What case k's string holds: text that does not parse, an undefined
    name or a defined one (with the import that defines it, which nothing
    else reads)."""
    return [(bad, None), ("U%d" % k, None), ("D%d" % k, "from elsewhere import D%d" % k)][which]


def payloads(k):
    """The three strings a form case tries, quoted."""
    bad = "a b" if k % 3 else " int"
    return [('"%s"' % text, defining) for text, defining in (contents(k, w, bad) for w in range(3))]


PLACES = {
    "annotation": "v{k}_{i}: {F}\n",
    "parameter": "def h{k}_{i}(a: {F}):\n    return a\n",
    "return": "def h{k}_{i}() -> {F}:\n    pass\n",
    "local": "def h{k}_{i}():\n    v: {F} = None\n    return v\n",
    "alias": "A{k}_{i}: TypeAlias = {F}\n",
    "value": "X{k}_{i} = {F}\n",
    "body": "def h{k}_{i}():\n    return {F}\n",
}


def form_case(k, forms, spellings, place, template, future, extra=()):
    imports = list(extra)
    if place == "alias":
        imports.append("from typing import TypeAlias")
    lines = []
    for i, (payload, defining) in enumerate(payloads(k)):
        text = payload
        for form, spelling in zip(reversed(forms), reversed(spellings)):
            text = wrap(form, spelling, text, imports)
        if defining:
            imports.append(defining)
        lines.append(template.format(k=k, i=i, F=text))
    what = " in ".join("%s (%s)" % (f[0], s) for f, s in reversed(list(zip(forms, spellings)))) + ", " + place
    return Program(what, "\n\n".join(lines), imports, future)


def forms():
    out = []
    k = 0
    shapes = [(f,) for f in FORMS] + list(itertools.product(FORMS, FORMS))
    for shape in shapes:
        for place, template in PLACES.items():
            spellings = (SPELLINGS[k % 6], SPELLINGS[(k // 12 + k) % 6])[:len(shape)]
            out.append(form_case(k, shape, spellings, place, template, (k // 6) % 2 == 1))
            k += 1
    return out


SYNTAX_PLACES = {
    "type alias": "type Y{k}_{i} = {F}\n",
    "alias bound": "type Y{k}_{i}[T: {F}] = list[T]\n",
    "function bound": "def b{k}_{i}[T: {F}](a: T) -> T:\n    return a\n",
    "class bound": "class K{k}_{i}[T: {F}]:\n    pass\n",
    "constraints": "def c{k}_{i}[T: ({F}, int)](a: T) -> T:\n    return a\n",
    "nested in alias": "type Y{k}_{i}[T] = dict[T, {F}]\n",
}
DEFAULT_PLACES = {
    "function default": "def e{k}_{i}[T = {F}](a: T) -> T:\n    return a\n",
    "class default": "class K{k}_{i}[T = {F}]:\n    pass\n",
    "alias default": "type Y{k}_{i}[T = {F}] = list[T]\n",
}


def syntax(places, step):
    """Every form alone, and every pair with `step` > 0 of them kept, in
    the type syntax's places."""
    out = []
    k = 0
    shapes = [(f,) for f in FORMS]
    pairs = list(itertools.product(FORMS, FORMS))
    shapes += pairs[::step] if step else []
    for shape in shapes:
        for place, template in places.items():
            for r in range(3 if len(shape) == 1 else 1):
                spellings = (SPELLINGS[(k + r) % 6], SPELLINGS[(k // 6 + 2 * k) % 6])[:len(shape)]
                out.append(form_case(k, shape, spellings, place, template, (k // 3) % 2 == 1))
                k += 1
    return out


# ---------------------------------------------------------------------------
# Typing's names rebound or shadowed.

# (what, import line, bound name, use around a slot); {k} is the case.
TARGETS = [
    ("alias of Literal", "from typing import Literal as L{k}", "L{k}", "L{k}[$]"),
    ("alias of Annotated", "from typing import Annotated as A{k}", "A{k}", "A{k}[int, $]"),
    ("alias of cast", "from typing import cast as c{k}", "c{k}", "c{k}($, 1)"),
    ("alias of cast, by keyword", "from typing import cast as c{k}", "c{k}", "c{k}(typ=$, val=1)"),
    ("alias of NewType", "from typing import NewType as N{k}", "N{k}", 'N{k}("N", tp=$)'),
    ("alias of typing", "import typing as t{k}", "t{k}", "t{k}.Literal[$]"),
    ("alias of typing_extensions", "import typing_extensions as te{k}", "te{k}", "te{k}.Annotated[int, $]"),
    ("typing_extensions' Literal aliased", "from typing_extensions import Literal as TL{k}", "TL{k}",
     "TL{k}[$]"),
    ("Literal", "from typing import Literal", "Literal", "Literal[$]"),
    ("cast", "from typing import cast", "cast", "cast($, 1)"),
    ("typing", "import typing", "typing", "typing.cast($, 1)"),
]
REBINDS = {
    "assignment": "{N} = dict\n",
    "del": "del {N}\n",
    "other import": "from collections import OrderedDict as {N}\n",
    "def": "def {N}(*args, **kwargs):\n    return args\n",
    "class": "class {N}(dict):\n    pass\n",
    "for": "for {N} in (dict, list):\n    pass\n",
    "except": "try:\n    pass\nexcept Exception as {N}:\n    pass\n",
    "with": "with open('f') as {N}:\n    pass\n",
    "walrus": "({N} := dict)\n",
    "global": "{N} = dict\n",
    "parameter": "",
}


def uses(k, use, scope):
    """Statements that use the target around a bad and an undefined string,
    numbered from 0. `scope` is where they stand: module, function or
    class."""
    def bad(i):
        return use.replace("$", '"a b"')

    def undef(i):
        return use.replace("$", '"U%d_%d"' % (k, i))
    if scope == "module":
        return ("v{k}_0: {a}\n\nv{k}_1: {b}\n\nX{k}_2 = {c}\n\nX{k}_3 = List[{d}]\n\n"
                "def p{k}_4(a: {e}) -> {e2}:\n    return a\n\n"
                "def b{k}_5():\n    return {f}\n\ns{k}_6: {g}\n").format(
            k=k, a=bad(0), b=undef(1), c=bad(2), d=undef(3), e=bad(4), e2=undef(4), f=undef(5),
            g=repr(undef(6)))
    first = "v0: {a} = None\n" if scope == "function" else "v0: {a}\n"
    return (first + "X1 = {b}\n\ndef p2(self, a: {c}):\n    return a\n").format(a=bad(0), b=undef(1), c=bad(2))


def rebind():
    out = []
    k = 0
    for (what, imp, name, use), (kind, text), scope, before, future in itertools.product(
            TARGETS, REBINDS.items(), ("module", "function", "class"), (True, False), (False, True)):
        if (kind == "parameter" and (scope != "function" or not before)) or \
                (kind == "global" and scope == "module"):
            continue
        imp, name, use = imp.format(k=k), name.format(k=k), use.format(k=k)
        rebinding = text.format(N=name)
        imports = [imp]
        if scope == "module":
            imports.append("from typing import List")
            body = uses(k, use, "module")
            body = (rebinding + "\n\n" + body) if before else (body + "\n\n" + rebinding)
        else:
            inner = uses(k, use, scope)
            inner = (rebinding + inner) if before else (inner + rebinding)
            if kind == "global":
                inner = "global %s\n" % name + inner
            if scope == "function":
                params = name if kind == "parameter" else ""
                body = "def h{k}({p}):\n".format(k=k, p=params) + indent(inner + "return v0, X1, p2\n")
            else:
                body = "class K{k}:\n".format(k=k) + indent(inner)
            body += "\n\nw{k}: {x}\n".format(k=k, x=use.replace("$", '"a b"'))
        place = "before" if before else "after"
        out.append(Program("%s rebound by %s at %s scope, %s the uses" % (what, kind, scope, place),
                           body, imports, future))
        k += 1
    return out


# Where typing's import stands, relative to a function that uses it.
IMPORT_PLACES = {
    "at the top": "{I}\n\n\n{F}",
    "after the function": "{F}\n\n{I}\n",
    "in another function": "def other{k}():\n    {I}\n    return {N}\n\n\n{F}",
    "under TYPE_CHECKING": "from typing import TYPE_CHECKING\n\nif TYPE_CHECKING:\n    {I}\n\n\n{F}",
    "with a def fallback": "try:\n    {I}\nexcept ImportError:\n    def {N}(*args):\n        return args\n\n\n{F}",
    "with an assignment fallback": "try:\n    {I}\nexcept ImportError:\n    {N} = None\n\n\n{F}",
    "in if arms": "if g():\n    {I}\nelse:\n    {N} = dict\n\n\n{F}",
    "rebound and imported again": "{I}\n{N} = None\n{I}\n\n\n{F}",
    "rebound after": "{I}\n\n\n{F}\n\n{N} = None\n",
    "deleted and rebound": "{I}\ndel {N}\n{N} = lambda tp, val: val  # noqa: E731\n\n\n{F}",
    "assigned a lambda": "{I}\n{N} = lambda tp, val: val  # noqa: E731\n\n\n{F}",
}


def imports_at():
    out = []
    k = 0
    for (what, imp, name, use), (place, template), future in itertools.product(
            TARGETS, IMPORT_PLACES.items(), (False, True)):
        imp, name, use = imp.format(k=k), name.format(k=k), use.format(k=k)
        bad, undef = '"a b"', '"U%d"' % k
        function = ("def h{k}(a: {x}) -> {y}:\n    b: {x} = None\n    return {y}, b\n\n\n"
                    "v{k}: {y}\n\nX{k} = {x}\n").format(k=k, x=use.replace("$", bad), y=use.replace("$", undef))
        body = template.format(I=imp, N=name, F=function, k=k)
        out.append(Program("%s imported %s" % (what, place), body, ["from helpers import g"], future))
        k += 1
    return out


# ---------------------------------------------------------------------------
# String annotations.

# How a string annotation is written around its content X.
STRINGS = {
    "one line": '"X"',
    "subscript": '"List[X]"',
    "nested string": '"List[\'X\']"',
    "string nested twice": '"Optional[\'List[\\"X\\"]\']"',
    "triple-quoted": '"""List[X]"""',
    "over lines": '"""\nList[\n    X\n]\n"""',
    "nested over lines": '"""Dict[\n    str,\n    "List[\'X\']"]"""',
    "backslash after quotes": "'''\\\nX'''",
    "concatenated": '"List[" "X]"',
    "concatenated over lines": '("List["\n    "X]")',
    "escaped quotes": '"List[\\"X\\"]"',
    "tab escape": '"List[\\tX]"',
    "raw": 'r"List[X]"',
    "non-ASCII before": '"Dict[\'\u00e9t\u00e9\', X]"',
}
STRING_PLACES = {
    "annotation": "v{k}: {S}\n",
    "parameter": "def h{k}(a: {S}):\n    return a\n",
    "return": "def h{k}() -> {S}:\n    pass\n",
    "local": "def h{k}():\n    v: {S} = None\n    return v\n",
    "class attribute": "class K{k}:\n    a: {S}\n",
    "TypeAlias": "A{k}: TypeAlias = {S}\n",
    "cast": "c{k} = cast({S}, 1)\n",
    "cast typ=": "c{k} = cast(typ={S}, val=1)\n",
    "bound": 'T{k} = TypeVar("T{k}", bound={S})\n',
    "nested value": "X{k} = List[{S}]\n",
    "Annotated": "v{k}: Annotated[{S}, 0]\n",
    "Literal": "v{k}: Literal[{S}]\n",
}
STRING_SYNTAX_PLACES = {
    "type alias": "type Y{k} = {S}\n",
    "bound": "def b{k}[T: {S}](a: T) -> T:\n    return a\n",
    "nested in alias": "type Y{k}[T] = dict[T, {S}]\n",
}
STRING_IMPORTS = ["from typing import Annotated, Dict, List, Literal, Optional, TypeAlias, TypeVar, cast"]


def strings(places, futures):
    out = []
    k = 0
    for (kind, text), (place, template), future in itertools.product(STRINGS.items(), places.items(), futures):
        for which in range(3):
            content, defining = contents(k, which)
            imports = STRING_IMPORTS + ([defining] if defining else [])
            body = template.format(k=k, S=text.replace("X", content))
            # Every import is read, so that only the one under test can go
            # unread.
            body += "\n\nIMPORTS = (Annotated, Dict, List, Literal, Optional, TypeAlias, TypeVar, cast)\n"
            out.append(Program("%s string, %s, %s" % (kind, content, place), body, imports, future))
            k += 1
    return out


# ---------------------------------------------------------------------------
# The scope families.

HANDLER_DECLS = ("global", "global two levels down", "nonlocal", "global in a method", "none")
OUTER_LOCALS = ("none", "before the inner function", "after the inner function", "module", "both")
HANDLER_READS = {
    "nothing": "pass\n",
    "read": "print({e})\n",
    "read in a lambda": "print((lambda: {e})())\n",
    "deleted": "del {e}\n",
    "rebound": "{e} = 2\n",
}


def handler(decl, outer_local, read, after, outer_returns, k):
    e = "e%d" % k
    handler = ("try:\n    g()\nexcept ValueError as {e}:\n" + indent(HANDLER_READS[read]) +
               ("print({e})\n" if after else "")).format(e=e)
    if decl == "nonlocal":
        inner = "def inner():\n    nonlocal {e}\n".format(e=e) + indent(handler)
    elif decl == "global two levels down":
        inner = ("def inner():\n    def deeper():\n        global {e}\n".format(e=e) + indent(handler, 2) +
                 "    return deeper\n")
    elif decl == "global in a method":
        inner = "class inner:\n    def m(self):\n        global {e}\n".format(e=e) + indent(handler, 2)
    elif decl == "global":
        inner = "def inner():\n    global {e}\n".format(e=e) + indent(handler)
    else:
        inner = "def inner():\n" + indent(handler)
    local = "{e} = 1\n".format(e=e)
    body = ""
    if outer_local in ("before the inner function", "both"):
        body += local
    body += inner
    if outer_local == "after the inner function":
        body += local
    body += ("return inner, {e}\n" if outer_returns else "return inner\n").format(e=e)
    text = "def outer{k}():\n".format(k=k) + indent(body)
    if outer_local in ("module", "both"):
        text = local + "\n\n" + text
    return text


def handlers():
    out = []
    k = 0
    for decl, outer_local, read, after, outer_returns in itertools.product(
            HANDLER_DECLS, OUTER_LOCALS, HANDLER_READS, (False, True), (False, True)):
        local_in_outer = outer_local in ("before the inner function", "after the inner function", "both")
        if decl == "nonlocal" and not local_in_outer:
            continue  # no binding for nonlocal: a syntax error
        if outer_returns and not local_in_outer and outer_local != "module":
            continue  # outer would read an undefined name
        what = "handler name under %s, outer local %s, %s in the handler%s, outer %s it" % (
            decl, outer_local, read, ", read after" if after else "", "returns" if outer_returns else "drops")
        out.append(Program(what, handler(decl, outer_local, read, after, outer_returns, k),
                           ["from helpers import g"]))
        k += 1
    return out


DELETE_BINDINGS = {"import": "import {r}\n", "assignment": "{r} = 1\n", "def": "def {r}():\n    pass\n"}
DECLARERS = {
    "none": "",
    "function": "def set_{r}():\n    global {r}\n    {r} = 2\n",
    "nested function": "def outer_{r}():\n    def inner():\n        global {r}\n        {r} = 2\n    return inner\n",
    "class body": "class K_{r}:\n    global {r}\n    {r} = 2\n",
    "class body, read only": "class K_{r}:\n    global {r}\n    print({r})\n",
}
DELETES = {
    "del": "del {r}\n",
    "del twice": "del {r}\ndel {r}\n",
    "del in try": "try:\n    del {r}\nexcept NameError:\n    pass\n",
    "del in try's else": "try:\n    pass\nexcept ValueError:\n    pass\nelse:\n    del {r}\n",
    "del in both if arms": "if g():\n    del {r}\nelse:\n    del {r}\n",
    "del in one if arm": "if g():\n    del {r}\n",
    "del in a tuple": "del ({r},)\n",
}
DELETE_READS = {
    "function before": None,
    "function after": "def late_{r}():\n    return {r}\n",
    "lambda": "print((lambda: {r})())\n",
    "class body": "class R_{r}:\n    y = {r}\n",
    "class body declaring global": "class R_{r}:\n    global {r}\n    y = {r}\n",
    "module": "print({r})\n",
    "augmented": "{r} += 1\n",
    "del again": "del {r}\n",
}


def deletes():
    out = []
    k = 0
    for (bind, bound), (decl, declarer), (delete, deleting), (read, reading) in itertools.product(
            DELETE_BINDINGS.items(), DECLARERS.items(), DELETES.items(), DELETE_READS.items()):
        r = "r%d" % k
        parts = [bound]
        if read == "function before":
            parts.append("def early_{r}():\n    return {r}\n")
        parts += [declarer, deleting]
        if reading:
            parts.append(reading)
        body = "\n\n".join(p for p in parts if p).format(r=r)
        out.append(Program("%s, declared global in %s, %s, read in %s" % (bind, decl, delete, read), body,
                           ["from helpers import g"]))
        k += 1
    return out


ANNOTATIONS = {
    "module": "{x}: int\n",
    "if False": "if False:\n    {x}: int\n",
    "if TYPE_CHECKING": "if TYPE_CHECKING:\n    {x}: int\n",
    "if 0": "if 0:\n    {x}: int\n",
    "try": "try:\n    {x}: int\nexcept ImportError:\n    pass\n",
    "string type": "{x}: 'int'\n",
    "with a value": "{x}: int = 0\n",
}
WRITERS = {
    "none": "",
    "function": "def set_{x}(v):\n    global {x}\n    {x} = v\n",
    "function, augmented": "def set_{x}(v):\n    global {x}\n    {x} += v\n",
    "declaration only": "def set_{x}(v):\n    global {x}\n    return v\n",
    "class body": "class K_{x}:\n    global {x}\n    {x} = 1\n",
}
ANNOTATION_READS = {
    "function": "def get_{x}():\n    return {x}\n",
    "module": "print({x})\n",
    "lambda": "print((lambda: {x})())\n",
    "class body": "class R_{x}:\n    y = {x}\n",
    "method": "class R_{x}:\n    def m(self):\n        return {x}\n",
    "nested function": "def get_{x}():\n    def inner():\n        return {x}\n    return inner\n",
}


def annotated():
    out = []
    k = 0
    for (where, ann), (writer, writing), (read, reading), writer_first in itertools.product(
            ANNOTATIONS.items(), WRITERS.items(), ANNOTATION_READS.items(), (True, False)):
        if writer == "none" and not writer_first:
            continue
        x = "x%d" % k
        parts = [ann] + ([writing, reading] if writer_first else [reading, writing])
        body = "\n\n".join(p for p in parts if p).format(x=x)
        imports = ["from typing import TYPE_CHECKING"] if "TYPE_CHECKING" in where else []
        what = "annotation without value %s, written by %s %s, read in %s" % (
            where, writer, "first" if writer_first else "last", read)
        out.append(Program(what, body, imports))
        k += 1
    return out


# Two statements that bind one name {p}.
IMPORT_PAIRS = [
    ("import {p}", "import {p}.sub as {p}"),
    ("import {p}.sub as {p}", "import {p}"),
    ("import {p}", "import {p}.sub"),
    ("import {p}.sub", "import {p}"),
    ("import {p}.sub", "import {p}.sub as {p}"),
    ("import {p}", "import {p}"),
    ("import {p}.sub", "import {p}.other"),
    ("import {p}.sub as {p}", "import {p}.other as {p}"),
    ("from q import {p}", "import {p}.sub as {p}"),
    ("import {p}.sub as {p}", "from q import {p}"),
    ("from q import sub as {p}", "from q import other as {p}"),
    ("import {p} as {p}", "import {p}.sub as {p}"),
    ("import {p}", "from {p} import sub as {p}"),
    ("import q as {p}", "import {p}"),
]
IMPORT_SCOPES = ("module", "function", "class", "if arm", "try arms")
IMPORT_READS = {
    "unread": "",
    "read after": "print({p})\n",
    "attribute read after": "print({p}.sub.x)\n",
    "read between": None,
}
THIRDS = {"": "", "again": "{first}\n", "del": "del {p}\n"}


def imports():
    out = []
    k = 0
    for (first, second), scope, (read, reading), (third, again) in itertools.product(
            IMPORT_PAIRS, IMPORT_SCOPES, IMPORT_READS.items(), THIRDS.items()):
        p = "m%d" % k
        if reading is None:
            seq = first + "\nprint({p})\n" + second + "\n"
        else:
            seq = first + "\n" + second + "\n"
        seq += again.replace("{first}", first) + (reading or "")
        seq = seq.format(p=p)
        if scope == "function":
            body = "def f_{p}():\n".format(p=p) + indent(seq)
        elif scope == "class":
            body = "class C_{p}:\n".format(p=p) + indent(seq)
        elif scope == "if arm":
            lines = seq.split("\n", 1)
            body = lines[0] + "\nif g():\n" + indent(lines[1])
        elif scope == "try arms":
            lines = seq.split("\n", 1)
            body = "try:\n    " + lines[0] + "\nexcept ImportError:\n" + indent(lines[1])
        else:
            body = seq
        what = "%s then %s%s at %s, %s" % (
            first.format(p="p"), second.format(p="p"), ", " + third if third else "", scope, read)
        out.append(Program(what, body, ["from helpers import g"]))
        k += 1
    return out


# ---------------------------------------------------------------------------
# Conditional arms, match captures, nested globals, __all__ and annotations
# that a nested scope evaluates.

# The arms a statement can sit in; {A} is the statement, which none of them
# runs for certain. The comprehension's condition holds a walrus only.
ARMS = {
    "if": "if g():\n    {A}\n",
    "elif": "if g():\n    pass\nelif g():\n    {A}\n",
    "else": "if g():\n    pass\nelse:\n    {A}\n",
    "while": "while g():\n    {A}\n",
    "while's else": "while g():\n    pass\nelse:\n    {A}\n",
    "for": "for _ in g():\n    {A}\n",
    "for's else": "for _ in g():\n    pass\nelse:\n    {A}\n",
    "try body": "try:\n    {A}\nexcept ValueError:\n    pass\n",
    "except": "try:\n    g()\nexcept ValueError:\n    {A}\n",
    "try's else": "try:\n    g()\nexcept ValueError:\n    pass\nelse:\n    {A}\n",
    "finally": "try:\n    g()\nfinally:\n    {A}\n",
    "match case": "match g():\n    case 1:\n        {A}\n",
    "match's last case": "match g():\n    case 1:\n        pass\n    case _:\n        {A}\n",
    "with": "with g():\n    {A}\n",
    "comprehension condition": "[i for i in g() if ({x} := i)]\n",
}
ARM_ACTIONS = {
    "del": "del {x}",
    "assignment": "{x} = 1",
    "import": "import {x}",
    "walrus in a comprehension": "[({x} := i) for i in range(3)]",
}
# The name's binding before the arm: in the arm's own scope, or (for a
# function or class body) at module level.
ARM_PRIORS = {
    "no binding": "",
    "assignment": "{x} = 0\n",
    "import": "from mod import {x}\n",
    "module assignment": "{x} = 0\n",
    "module import": "from mod import {x}\n",
}
ARM_READS = {
    "unread": ("", ""),
    "read before": ("print({x})\n", ""),
    "read after": ("", "print({x})\n"),
    "rebuilt after": ("", "{x} = {x} + 1\n"),
}


def arms(scopes):
    out = []
    k = 0
    for scope, (arm, template), (action, statement), (prior, binding), (read, (before, after)) in \
            itertools.product(scopes, ARMS.items(), ARM_ACTIONS.items(), ARM_PRIORS.items(), ARM_READS.items()):
        if arm == "comprehension condition" and action != "walrus in a comprehension":
            continue
        if scope == "module" and prior.startswith("module"):
            continue
        if scope == "class" and action == "walrus in a comprehension":
            continue  # a syntax error in a class body
        x = "x%d" % k
        inner = (binding if not prior.startswith("module") else "") + before + \
            template.replace("{A}", statement) + after
        inner = inner.replace("{x}", x)
        outer = binding.replace("{x}", x) if prior.startswith("module") else ""
        if scope == "module":
            body = inner
        elif scope == "function":
            body = outer + ("\n\n" if outer else "") + "def f_%s():\n" % x + indent(inner)
        else:
            body = outer + ("\n\n" if outer else "") + "class C_%s:\n" % x + indent(inner)
        what = "%s in %s at %s, %s, %s" % (action, arm, scope, prior, read)
        out.append(Program(what, body, ["from helpers import g"]))
        k += 1
    return out


# Patterns that bind {x}, the or-patterns in every alternative.
CAPTURES = {
    "name": "{x}",
    "as": "1 as {x}",
    "or-pattern as": "(1 | 2) as {x}",
    "sequence": "[{x}]",
    "sequence star": "[1, *{x}]",
    "tuple": "({x}, 1)",
    "mapping value": "{'k': {x}}",
    "mapping rest": "{'k': 1, **{x}}",
    "class positional": "str({x})",
    "class keyword": "complex(real={x})",
    "or-pattern of sequence and mapping": "[{x}] | {'k': {x}}",
}
CAPTURE_PRIORS = {
    "no binding": "",
    "import": "import {x}\n",
    "from-import": "from mod import {x}\n",
    "import as": "import mod as {x}\n",
    "assignment": "{x} = 0\n",
    "module import": "import {x}\n",
}
CAPTURE_READS = ("unread", "read in the case", "read after the match", "read in the guard")


def captures():
    out = []
    k = 0
    for scope, (kind, pattern), (prior, binding), read in itertools.product(
            ("module", "function", "class"), CAPTURES.items(), CAPTURE_PRIORS.items(), CAPTURE_READS):
        if scope == "module" and prior == "module import":
            continue
        x = "c%d" % k
        guard = " if {x}" if read == "read in the guard" else ""
        inner = "" if prior == "module import" else binding
        inner += "match g():\n    case %s%s:\n        %s\n" % (
            pattern, guard, "print({x})" if read == "read in the case" else "pass")
        if read == "read after the match":
            inner += "print({x})\n"
        inner = inner.replace("{x}", x)
        outer = binding.replace("{x}", x) + "\n\n" if prior == "module import" else ""
        if scope == "module":
            body = inner
        elif scope == "function":
            body = outer + "def f_%s():\n" % x + indent(inner)
        else:
            body = outer + "class C_%s:\n" % x + indent(inner)
        what = "%s capture over %s at %s, %s" % (kind, prior, scope, read)
        out.append(Program(what, body, ["from helpers import g"]))
        k += 1
    return out


# Where a `global {x}` stands, with {B} what that scope does with the name.
GLOBAL_DECLARERS = {
    "function": "def f_{x}():\n    global {x}\n    {B}\n",
    "nested function": "def outer_{x}():\n    def inner():\n        global {x}\n        {B}\n    return inner\n",
    "method": "class C_{x}:\n    def m(self):\n        global {x}\n        {B}\n",
    "class body": "class C_{x}:\n    global {x}\n    {B}\n",
    "class in a function": "def outer_{x}():\n    class C:\n        global {x}\n        {B}\n    return C\n",
}
GLOBAL_BODIES = {
    "nothing else": "pass",
    "a read": "print({x})",
    "an assignment": "{x} = 1",
    "an augmented assignment": "{x} += 1",
    "a del": "del {x}",
    "an import": "import {x}",
}
GLOBAL_MODULES = {
    "no star import": ("", ""),
    "a star import first": ("from os.path import *\n", ""),
    "a star import last": ("", "from os.path import *\n"),
    "a module assignment": ("{x} = 0\n", ""),
}
GLOBAL_READS = {
    "no module read": ("", ""),
    "module read after": ("", "print({x})\n"),
    "module read before": ("print({x})\n", ""),
    "read in another function": ("", "def r_{x}():\n    return {x}\n"),
    "listed in __all__": ("", "__all__ = ['{x}']\n"),
}


def nested_globals():
    out = []
    k = 0
    for (where, declarer), (does, statement), (module, (first, last)), (read, (before, after)) in \
            itertools.product(GLOBAL_DECLARERS.items(), GLOBAL_BODIES.items(), GLOBAL_MODULES.items(),
                              GLOBAL_READS.items()):
        x = "n%d" % k
        parts = [first, before, declarer.replace("{B}", statement), after, last]
        body = "\n\n".join(p for p in parts if p).replace("{x}", x)
        what = "global in %s with %s, %s, %s" % (where, does, module, read)
        # A star import or __all__ changes what every other case of a shared
        # file reads.
        out.append(Program(what, body, [], alone=("import *" in first + last or "__all__" in after)))
        k += 1
    return out


# The first binding of __all__ ({L} its entries), what later statements do
# to it, and what binds the name it lists.
ALL_FIRSTS = {
    "unbound": None,
    "list": "__all__ = [{L}]\n",
    "annotated": "__all__: list = [{L}]\n",
    "concatenated": "__all__ = ['q{k}'] + [{L}]\n",
    "extended while unbound": "__all__ += [{L}]\n",
}
ALL_OPS = {
    "no change": None,
    "assigned again": "__all__ = [{L}]\n",
    "+=": "__all__ += [{L}]\n",
    ".extend": "__all__.extend([{L}])\n",
    ".append": "__all__.append({I})\n",
    ".remove": "__all__.remove({I})\n",
    "= __all__ +": "__all__ = __all__ + [{L}]\n",
}
ALL_NAMES = {
    "import": "import {p}\n",
    "from-import": "from mod import {p}\n",
    "except-handler name": "try:\n    pass\nexcept Exception as {p}:\n    pass\n",
    "import, then an except-handler name": "import {p}\ntry:\n    pass\nexcept Exception as {p}:\n    pass\n",
    "walrus": "({p} := 1)\n",
    "walrus in a comprehension": "[({p} := i) for i in range(3)]\n",
    "import, then a walrus": "import {p}\n({p} := 1)\n",
    "assignment": "{p} = 1\n",
    "nothing": "",
    "nothing, with a star import": "from os.path import *\n",
}


def dunder_all():
    out = []
    k = 0
    for (first, opening), (op, change), (kind, binding), conditional, in_op in itertools.product(
            ALL_FIRSTS.items(), ALL_OPS.items(), ALL_NAMES.items(), (False, True), (False, True)):
        if opening is None and (change is None or op == "assigned again"):
            continue  # no __all__, or only a first binding
        if (opening is None and not in_op) or (change is None and (in_op or conditional)):
            continue
        p, q = "p%d" % k, "q%d" % k
        listed = ["'%s'" % q] + (["'%s'" % p] if not in_op else [])
        body = "%s = 1\n" % q + binding.replace("{p}", p)
        if opening:
            body += opening.replace("{L}", ", ".join(listed)).replace("{k}", str(k))
        if change:
            item = "'%s'" % (p if in_op else q)
            change = change.replace("{L}", item).replace("{I}", item)
            body += ("if g():\n" + indent(change)) if conditional else change
        what = "__all__ %s then %s%s, the name (%s) listed %s" % (
            first, op, " under if" if conditional else "", kind, "in the change" if in_op else "first")
        out.append(Program(what, body, ["from helpers import g"] if conditional else [], alone=True))
        k += 1
    return out


# An enclosing function's local {a}, a binding of the same name at module
# level, and an annotation ({T}) in a scope nested in the function.
LAZY_LOCALS = {
    "assignment": "{a} = Optional[int]\n",
    "import": "from typing import Optional as {a}\n",
    "class": "class {a}:\n    pass\n",
    "parameter": "",
    "walrus": "({a} := int)\n",
    "for target": "for {a} in (int, str):\n    pass\n",
}
LAZY_MODULES = {
    "no module binding": "",
    "module class": "class {a}:\n    pass\n",
    "module import": "from typing import List as {a}\n",
    "module assignment": "{a} = int\n",
}
LAZY_PLACES = {
    "parameter": ("foo", "def foo(a: {T}) -> None:\n    pass\n"),
    "return": ("foo", "def foo() -> {T}:\n    pass\n"),
    "keyword-only parameter": ("foo", "def foo(*, a: {T}):\n    pass\n"),
    "local annotation": ("foo", "def foo():\n    v: {T} = None\n    return v\n"),
    "class attribute": ("K", "class K:\n    a: {T}\n"),
    "method parameter": ("K", "class K:\n    def m(self, a: {T}):\n        pass\n"),
}
LAZY_SPELLINGS = {"plain": "{a}", "string": '"{a}"', "subscript": "Optional[{a}]"}


def lazy_annotations():
    out = []
    k = 0
    for (local, binding), (module, module_binding), (place, (name, nested)), (spelling, text), \
            local_first, future in itertools.product(
                LAZY_LOCALS.items(), LAZY_MODULES.items(), LAZY_PLACES.items(), LAZY_SPELLINGS.items(),
                (True, False), (False, True)):
        if local == "parameter" and not local_first:
            continue
        a = "A%d" % k
        nested = nested.replace("{T}", text)
        inner = (binding + nested) if local_first else (nested + binding)
        inner += "return %s\n" % name
        body = module_binding + ("\n\n" if module_binding else "")
        body += "def test_%s(%s):\n" % (a, a if local == "parameter" else "") + indent(inner)
        body = body.replace("{a}", a)
        imports = ["from typing import Optional"] if "Optional[" in body else []
        what = "%s annotation (%s) of a nested %s reading the enclosing %s%s, %s" % (
            spelling, place, "class" if name == "K" else "function", local,
            "" if local_first else " bound after", module)
        out.append(Program(what, body, imports, future))
        k += 1
    return out


# A scope nested in a function whose lazy annotation (3.14) reads {a}, and
# a later binding of {a} ({R}) in the scope that owns it: the function that
# holds the nested scope, the function around that, or the class body of a
# method or class attribute. Each place: (what it returns, its text). The
# functions between are not named `g`, which guards the arms.
LAZY_REBIND_PLACES = {
    "nested function, rebound in its function": ("h", "def h(a: {T}):\n    pass\n{R}"),
    "function two deep, rebound in the middle function":
        ("mid", "def mid():\n    def h(a: {T}):\n        pass\n{R+1}    return h\n"),
    "function two deep, rebound in the outer function":
        ("mid", "def mid():\n    def h(a: {T}):\n        pass\n    return h\n{R}"),
    "function three deep, rebound in the outer function":
        ("mid", "def mid():\n    def h():\n        def k(a: {T}):\n            pass\n        return k\n"
                "    return h\n{R}"),
    "class attribute, rebound in the function": ("K", "class K:\n    a: {T}\n{R}"),
    "class attribute, rebound in the class body": ("K", "class K:\n    a: {T}\n{R+1}"),
    "method, rebound in the class body": ("K", "class K:\n    def m(self, a: {T}):\n        pass\n{R+1}"),
    "method, rebound in the function": ("K", "class K:\n    def m(self, a: {T}):\n        pass\n{R}"),
}
# The later bindings: a deleted one and an except clause's name leave the
# owner without a value (the annotation raises NameError).
LAZY_REBIND_KINDS = {
    "assignment": "{a} = str\n",
    "import": "from typing import Dict as {a}\n",
    "def": "def {a}():\n    pass\n",
    "class": "class {a}:\n    pass\n",
    "for target": "for {a} in (bytes, str):\n    pass\n",
    "with target": "with g() as {a}:\n    pass\n",
    "match capture": "match g():\n    case {a}:\n        pass\n",
    "walrus in a comprehension": "[({a} := i) for i in (bytes, str)]\n",
    "assignment, then del": "{a} = str\ndel {a}\n",
    "except-clause name": "try:\n    g()\nexcept ValueError as {a}:\n    pass\n",
}
LAZY_REBIND_ARMS = {
    "": "{B}",
    " in an if arm": "if g():\n{B+1}",
    " in a loop": "for _ in g():\n{B+1}",
    " in a try body": "try:\n{B+1}except ValueError:\n    pass\n",
    " in an except handler": "try:\n    g()\nexcept ValueError:\n{B+1}",
    " in a match case": "match g():\n    case 1:\n{B+2}",
}
# What binds {a} before: in the function around the nested scope, and at
# module level.
LAZY_REBIND_PRIORS = {
    "nothing bound before": ("", ""),
    "a module import": ("", "from typing import Optional as {a}\n"),
    "a module assignment": ("", "{a} = int\n"),
    "a local assignment": ("{a} = int\n", ""),
    "a local import over a module import": ("from typing import List as {a}\n",
                                            "from typing import Optional as {a}\n"),
}
LAZY_REBIND_SPELLINGS = {"plain": "{a}", "subscript": "list[{a}]", "string": '"{a}"'}


def lazy_rebinds():
    out = []
    k = 0
    for (place, (returned, template)), (kind, binding), (arm, wrapping), (prior, (local, module)), \
            (spelling, text), future in itertools.product(
                LAZY_REBIND_PLACES.items(), LAZY_REBIND_KINDS.items(), LAZY_REBIND_ARMS.items(),
                LAZY_REBIND_PRIORS.items(), LAZY_REBIND_SPELLINGS.items(), (False, True)):
        # The arms only for a few kinds; the other spellings and the future
        # import over one prior each.
        if arm and kind not in ("assignment", "import", "def", "for target"):
            continue
        if spelling != "plain" and prior not in ("a module import", "a local assignment"):
            continue
        if spelling == "string" and prior != "a module import":
            continue
        if future and (spelling != "plain" or prior != "a module import"):
            continue
        in_class = "{R+1}" in template and place.startswith(("class", "method", "generic"))
        if in_class and kind == "walrus in a comprehension":
            continue  # a syntax error in a class body
        a = "A%d" % k
        statement = wrapping.replace("{B}", binding).replace("{B+1}", indent(binding)).replace(
            "{B+2}", indent(binding, 2))
        inner = template.replace("{T}", text).replace("{R}", statement).replace("{R+1}", indent(statement))
        inner = local + inner + "return %s\n" % returned
        body = module + ("\n\n" if module else "") + "def test_%s():\n" % a + indent(inner)
        body = body.replace("{a}", a)
        what = "%s annotation of a %s; %s%s; %s" % (spelling, place, kind, arm, prior)
        out.append(Program(what, body, ["from helpers import g"], future))
        k += 1
    return out


# A first `del` of {x} in some place, then a second one, with what stands
# between: at module level of a builtin's name the module bound itself (no
# case number in such a name, so each case stands alone), and of a name a
# function, nested function or class body declares global or nonlocal.
SECOND_DEL_SCOPES = {
    "module, a builtin's name": ("", "{x} = {x}\n{D}"),
    "function, global": ("{x} = 1\n", "def f_{x}():\n    global {x}\n{D+1}"),
    "function, global of an unbound name": ("", "def f_{x}():\n    global {x}\n{D+1}"),
    "nested function, nonlocal":
        ("", "def f_{x}():\n    {x} = 1\n    def inner():\n        nonlocal {x}\n{D+2}    return inner\n"),
    "class body, global": ("{x} = 1\n", "class C_{x}:\n    global {x}\n{D+1}"),
    "class in a function, nonlocal":
        ("", "def f_{x}():\n    {x} = 1\n    class C:\n        nonlocal {x}\n{D+2}    return C\n"),
}
SECOND_DEL_FIRSTS = {
    "plainly": "del {x}\n",
    "in an if arm": "if g():\n    del {x}\n",
    "in a match case": "match g():\n    case 1:\n        del {x}\n",
    "in an except handler": "try:\n    g()\nexcept ValueError:\n    del {x}\n",
    "in a for body": "for _ in g():\n    del {x}\n",
    "in a for's else": "for _ in g():\n    pass\nelse:\n    del {x}\n",
    "in a for's else, the loop breaking": "for _ in g():\n    break\nelse:\n    del {x}\n",
    "in a try body": "try:\n    del {x}\nexcept ValueError:\n    pass\n",
    "in a with body": "with g():\n    del {x}\n",
}
SECOND_DEL_BETWEEN = {
    "nothing between": "",
    "a read between": "print({x})\n",
    "a rebinding between": "{x} = 2\n",
    "a rebinding in an if arm between": "if g():\n    {x} = 2\n",
}
SECOND_DEL_SECONDS = {
    "plainly": "del {x}\n",
    "in an if arm": "if g():\n    del {x}\n",
    "in a match case": "match g():\n    case 1:\n        del {x}\n",
    "in an except handler": "try:\n    g()\nexcept ValueError:\n    del {x}\n",
    "in a for body": "for _ in g():\n    del {x}\n",
}
SECOND_DEL_BUILTINS = ("iter", "len", "repr", "hash", "min", "max", "sorted", "open", "input", "format",
                       "vars", "zip")


# First dels in else blocks that run whenever their loop ends (a `for`
# loop that never breaks, inside other blocks that run) or may not run (a
# `while` loop's, a `try` statement's), added after the product above so
# that its cases keep their numbers.
SECOND_DEL_ELSE_FIRSTS = {
    "in a while's else": "while g():\n    pass\nelse:\n    del {x}\n",
    "in a try's else": "try:\n    g()\nexcept ValueError:\n    pass\nelse:\n    del {x}\n",
    "in a for's else in a try body":
        "try:\n    for _ in g():\n        pass\n    else:\n        del {x}\nexcept ValueError:\n    pass\n",
    "in a for's else in a with body": "with g():\n    for _ in g():\n        pass\n    else:\n        del {x}\n",
    "in a for's else, a nested loop breaking":
        "for _ in g():\n    for _ in g():\n        break\nelse:\n    del {x}\n",
}


def second_dels():
    out = []
    k = 0
    product = itertools.chain(
        itertools.product(SECOND_DEL_SCOPES.items(), SECOND_DEL_FIRSTS.items(), SECOND_DEL_BETWEEN.items(),
                          SECOND_DEL_SECONDS.items(), (False, True)),
        itertools.product(SECOND_DEL_SCOPES.items(), SECOND_DEL_ELSE_FIRSTS.items(),
                          list(SECOND_DEL_BETWEEN.items())[:2], list(SECOND_DEL_SECONDS.items())[:2],
                          (False, True)))
    for (scope, (module, template)), (first, one), (between, middle), (second, two), read_after in product:
        if read_after and (between != "nothing between" or second != "plainly"):
            continue
        builtin = scope.startswith("module")
        x = SECOND_DEL_BUILTINS[k % len(SECOND_DEL_BUILTINS)] if builtin else "d%d" % k
        dels = one + middle + two + ("print({x})\n" if read_after else "")
        body = module + template.replace("{D}", dels).replace("{D+1}", indent(dels)).replace(
            "{D+2}", indent(dels, 2))
        body = body.replace("{x}", x)
        what = "%s: a del %s, %s, a second del %s%s" % (scope, first, between, second,
                                                         ", a read after" if read_after else "")
        out.append(Program(what, body, ["from helpers import g"], alone=builtin))
        k += 1
    return out


# f-strings inside strings read as types: in every place a string type
# stands, without placeholders or with one, prefixed, concatenated, nested
# in a format spec's field, inside a subscript or beside other strings.
FSTRING_TYPES = {
    "no placeholder": "f'a'",
    "a placeholder": "f'{v}'",
    "raw prefix": "rf'a'",
    "upper-case prefix": "F'a'",
    "two concatenated": "f'a' f'b'",
    "after a plain string": "'a' f'b'",
    "nested in a format spec's field": "f'{v:{f\\\"w\\\"}}'",
    "inside a subscript": "List[f'a']",
    "beside bytes": "b'a' + f'b'",
}


def fstring_types():
    out = []
    k = 0
    places = dict(STRING_PLACES)
    places.update(STRING_SYNTAX_PLACES)
    for (kind, text), (place, template), future in itertools.product(
            FSTRING_TYPES.items(), places.items(), (False, True)):
        if future and place in STRING_SYNTAX_PLACES:
            continue
        body = "v = 1\n" + template.format(k=k, S='"%s"' % text)
        body += "\n\nIMPORTS = (Annotated, Dict, List, Literal, Optional, TypeAlias, TypeVar, cast)\n"
        out.append(Program("%s f-string in a string, %s" % (kind, place), body, STRING_IMPORTS, future))
        k += 1
    return out


# f-strings inside strings nested in a string type, which only the inner
# string's own escapes make (a quote, \x, octal, \N{...} and \u escapes, a
# line continuation), inside a raw or concatenated string, two strings
# deep, and beside them an escaped `f` before no quote and an escaped
# f-string with a placeholder. Each is the whole string literal.
FSTRING_NESTED = {
    "escaped quotes": r'''"List['f\\'a\\'']"''',
    "\\x escapes": r'''"List['\\x66\\x27a\\x27']"''',
    "octal escapes": r'''"List['\\146\\47a\\47']"''',
    "\\N escapes": r'''"List['\\N{LATIN SMALL LETTER F}\\N{APOSTROPHE}a\\N{APOSTROPHE}']"''',
    "\\u escapes": r'''"List['\\u0066\\u0027a\\u0027']"''',
    "a line continuation": r'''"List['f\\\n\\'a\\'']"''',
    "escaped quotes in a raw string": r'''r"List['f\'a\'']"''',
    "escaped quotes in a concatenation": r'''"List['f" "\\'a\\'']"''',
    "two strings deep": r'''"List['List[\\'f\\\\\\'a\\\\\\'\\']']"''',
    "an escaped f before no quote": r'''"List['\\x66a']"''',
    "a placeholder, escaped quotes": r'''"List['f\\'{v}\\'']"''',
}


def fstring_nested():
    out = []
    k = 0
    places = dict(STRING_PLACES)
    places.update(STRING_SYNTAX_PLACES)
    for (kind, literal), (place, template), future in itertools.product(
            FSTRING_NESTED.items(), places.items(), (False, True)):
        if future and place in STRING_SYNTAX_PLACES:
            continue
        body = "v = 1\n" + template.format(k=k, S=literal)
        body += "\n\nIMPORTS = (Annotated, Dict, List, Literal, Optional, TypeAlias, TypeVar, cast)\n"
        out.append(Program("f-string of %s in a nested string, %s" % (kind, place), body, STRING_IMPORTS, future))
        k += 1
    return out


# A class body that binds the name {a} that its methods' or its own lazy
# annotations read (3.14: the class's namespace, then the module's): by
# every kind of binding, in every kind of arm, an arm that may not run
# leaving the module's binding to be read. Each place: (what test_{a}
# returns, the module-level text before the test, the test's body); {R+n}
# stands for the class body's binding at its depth.
CLASS_ARM_PLACES = {
    "method of a module-level class": ("K_{a}", "class K_{a}:\n    def m(self, a: {a}):\n        pass\n{R+1}", ""),
    "attribute of a module-level class": ("K_{a}", "class K_{a}:\n    a: {a}\n{R+1}", ""),
    "method of a class in a function": ("K", "", "class K:\n    def m(self, a: {a}):\n        pass\n{R+1}"),
    "attribute of a class in a function": ("K", "", "class K:\n    a: {a}\n{R+1}"),
    "method of a nested class, bound there":
        ("K_{a}.N", "class K_{a}:\n    class N:\n        def m(self, a: {a}):\n            pass\n{R+2}", ""),
    "method of a nested class, bound in the outer class":
        ("K_{a}.N", "class K_{a}:\n    class N:\n        def m(self, a: {a}):\n            pass\n{R+1}", ""),
}
CLASS_ARM_KINDS = {
    "assignment": "{a} = str\n",
    "import": "from typing import Dict as {a}\n",
    "def": "def {a}(self):\n    pass\n",
    "class": "class {a}:\n    pass\n",
    "for target": "for {a} in g():\n    pass\n",
    "with target": "with g() as {a}:\n    pass\n",
    "match capture": "match g():\n    case {a}:\n        pass\n",
    "walrus": "({a} := str)\n",
    "assignment, then del": "{a} = str\ndel {a}\n",
    "except-clause name": "try:\n    g()\nexcept ValueError as {a}:\n    pass\n",
}
# The arms: a `try` body, a `finally` block, a `with` body and the else
# block of a `for` loop that never breaks run; the others may not.
CLASS_ARMS = {
    "": "{B}",
    " in an if arm": "if g():\n{B+1}",
    " in an elif arm": "if not g():\n    pass\nelif g():\n{B+1}",
    " in an else arm": "if not g():\n    pass\nelse:\n{B+1}",
    " in a while loop": "while g():\n{B+1}    break\n",
    " in a while's else": "while g():\n    break\nelse:\n{B+1}",
    " in a for loop": "for _ in g():\n{B+1}",
    " in a for's else": "for _ in g():\n    pass\nelse:\n{B+1}",
    " in a for's else, the loop breaking": "for _ in g():\n    break\nelse:\n{B+1}",
    " in a try body": "try:\n{B+1}except ValueError:\n    pass\n",
    " in an except handler": "try:\n    g()\nexcept ValueError:\n{B+1}",
    " in a try's else": "try:\n    g()\nexcept ValueError:\n    pass\nelse:\n{B+1}",
    " in a finally block": "try:\n    pass\nfinally:\n{B+1}",
    " in a match case": "match g():\n    case 1:\n{B+2}",
    " in a with body": "with g():\n{B+1}",
    ", then deleted in an if arm": "{B}if g():\n    del {a}\n",
}
CLASS_ARM_PRIORS = {
    "a module import": ("from typing import Optional as {a}\n", ""),
    "nothing before": ("", ""),
    "a local of the function around": ("", "{a} = int\n"),
}


def class_arms():
    out = []
    k = 0
    for (place, (returned, module, inner)), (kind, binding), (arm, wrapping), (prior, (module_prior, local)), \
            future in itertools.product(CLASS_ARM_PLACES.items(), CLASS_ARM_KINDS.items(), CLASS_ARMS.items(),
                                        CLASS_ARM_PRIORS.items(), (False, True)):
        # Every arm for an assignment; the other kinds in a few arms, over
        # a module import; the future import (strings) over a few.
        if kind != "assignment" and (arm not in ("", " in an if arm", " in an except handler", " in a for loop",
                                                 " in a with body") or prior != "a module import"):
            continue
        if arm == ", then deleted in an if arm" and kind != "assignment":
            continue
        if local and not inner:
            continue  # a module-level class has no function around it
        if future and (arm not in ("", " in an if arm") or prior != "a module import"):
            continue
        a = "A%d" % k
        statement = wrapping.replace("{B}", binding).replace("{B+1}", indent(binding)).replace(
            "{B+2}", indent(binding, 2))
        module_text = module.replace("{R+1}", indent(statement)).replace("{R+2}", indent(statement, 2))
        inner_text = inner.replace("{R+1}", indent(statement))
        body = module_prior + ("\n\n" if module_prior else "") + module_text + ("\n\n" if module_text else "")
        body += "def test_%s():\n" % a + indent(local + inner_text + "return %s\n" % returned)
        body = body.replace("{a}", a)
        what = "%s reads a name the class binds by %s%s; %s" % (place, kind, arm, prior)
        out.append(Program(what, body, ["from helpers import g"], future))
        k += 1
    return out


# A module-level bare annotation (`A: type`), which binds nothing, read by
# lazy annotations (3.14: NameError when they are evaluated) in every place,
# beside a later or conditional assignment, a global one that a function
# makes and the module calls, an import before it, and a bare annotation of
# the function around instead. Each place: (what test_{a} returns, the
# module-level text, the test's body), {T} the annotation.
LAZY_BARE_PLACES = {
    "parameter": ("h_{a}", "def h_{a}(a: {T}):\n    pass\n", ""),
    "keyword-only parameter": ("h_{a}", "def h_{a}(*, a: {T}):\n    pass\n", ""),
    "return": ("h_{a}", "def h_{a}() -> {T}:\n    pass\n", ""),
    "class attribute": ("K_{a}", "class K_{a}:\n    a: {T}\n", ""),
    "method parameter": ("K_{a}", "class K_{a}:\n    def m(self, a: {T}):\n        pass\n", ""),
    "module variable": ("None", "v_{a}: {T} = 0\n", ""),
    "nested function parameter": ("h", "", "def h(a: {T}):\n    pass\n"),
    "attribute of a class in a function": ("K", "", "class K:\n    a: {T}\n"),
    "comprehension in a parameter": ("h_{a}", "def h_{a}(a: [{T} for _ in (1,)]):\n    pass\n", ""),
}
LAZY_BARE_DECLS = {
    "a bare annotation": ("{a}: type\n", "", ""),
    "a bare annotation under if": ("if g():\n    {a}: type\n", "", ""),
    "a bare annotation, assigned after the uses": ("{a}: type\n", "{a} = int\n", ""),
    "a bare annotation, assigned in an if arm": ("{a}: type\nif g():\n    {a} = int\n", "", ""),
    "an import, then a bare annotation": ("from typing import Optional as {a}\n{a}: type\n", "", ""),
    "a bare annotation and a global assignment the module calls":
        ("{a}: type\n\n\ndef set_{a}():\n    global {a}\n    {a} = int\n\n\nset_{a}()\n", "", ""),
    "a bare annotation of the function around": ("", "", "{a}: type\n"),
}
LAZY_BARE_SPELLINGS = {"plain": "{a}", "subscript": "list[{a}]", "string": '"{a}"'}


def lazy_bare():
    out = []
    k = 0
    for (place, (returned, module, inner)), (decl, (before, after, local)), (spelling, text), future in \
            itertools.product(LAZY_BARE_PLACES.items(), LAZY_BARE_DECLS.items(), LAZY_BARE_SPELLINGS.items(),
                              (False, True)):
        if spelling != "plain" and decl not in ("a bare annotation", "a bare annotation of the function around"):
            continue
        if future and spelling != "plain":
            continue
        if local and not inner:
            continue  # the annotation stands in no function
        a = "A%d" % k
        body = before + ("\n\n" if before else "") + module.replace("{T}", text)
        body += ("\n" if module and after else "") + after + ("\n\n" if module or after else "")
        body += "def test_%s():\n" % a + indent(local + inner.replace("{T}", text) + "return %s\n" % returned)
        body = body.replace("{a}", a)
        what = "%s annotation (%s) reading %s" % (spelling, place, decl)
        out.append(Program(what, body, ["from helpers import g"], future))
        k += 1
    return out


# ---------------------------------------------------------------------------

FAMILIES = {
    "forms": forms,
    "rebind": rebind,
    "imports_at": imports_at,
    "strings": lambda: strings(STRING_PLACES, (False, True)),
    "strings_syntax": lambda: strings(STRING_SYNTAX_PLACES, (False,)),
    "syntax": lambda: syntax(SYNTAX_PLACES, 9),
    "syntax_defaults": lambda: syntax(DEFAULT_PLACES, 0),
    "handlers": handlers,
    "deletes": deletes,
    "annotated": annotated,
    "imports": imports,
    "arms_function": lambda: arms(("function",)),
    "arms_module_class": lambda: arms(("module", "class")),
    "captures": captures,
    "nested_globals": nested_globals,
    "dunder_all": dunder_all,
    "lazy_annotations": lazy_annotations,
    "lazy_rebinds": lazy_rebinds,
    "second_dels": second_dels,
    "fstring_types": fstring_types,
    "fstring_nested": fstring_nested,
    "class_arms": class_arms,
    "lazy_bare": lazy_bare,
}
# The families only 3.13 and later can read (twlint --minor 12 refuses them).
NEWER = {"syntax_defaults": "3.13.0"}


def build():
    return {name: make() for name, make in FAMILIES.items()}


def write(out, families):
    if os.path.isdir(out):
        shutil.rmtree(out)
    for name, programs in families.items():
        folder = os.path.join(out, name)
        os.makedirs(folder)
        for n, program in enumerate(programs):
            with open(os.path.join(folder, "%s_%05d.py" % (name, n)), "w", encoding="utf-8") as f:
                f.write(program.text())


CHECK = """
import os, sys
bad = 0
for d, _, names in os.walk(sys.argv[1]):
    for n in names:
        p = os.path.join(d, n)
        try:
            compile(open(p, encoding="utf-8").read(), p, "exec", dont_inherit=True)
        except SyntaxError as e:
            bad += 1
            print("%s:%s: %s" % (p, e.lineno, e.msg))
sys.exit(1 if bad else 0)
"""


def check(out):
    """Compiles every file with the interpreters it is meant for."""
    failed = False
    for name in sorted(os.listdir(out)):
        for version in ("3.12.1", "3.13.0"):
            if name in NEWER and version < NEWER[name]:
                continue
            proc = subprocess.run([difftest.pyenv_python(version), "-c", CHECK, os.path.join(out, name)],
                                  capture_output=True, text=True)
            if proc.returncode:
                failed = True
                print("%s under %s:\n%s" % (name, version, proc.stdout[-3000:] + proc.stderr[-2000:]))
    return not failed


# ---------------------------------------------------------------------------
# The subset that CI compares with the peers (tests/diff/lint_seeds/
# form_products): per family a few cases of each shape where forms meet, and
# evenly spread others, all of them cases where flake8 and ruff give the same
# rows, merged into one file per family and future import.

CI_PICKS = {
    "forms": (60, [r"^Annotated\.\w+ \(\w+\) in Literal", r"^cast\.typ= .* in (List|Optional|Union|Dict)",
                   r"^cast\.val= .* in (List|Optional|Union|Dict)", r"^NewType\.tp= .* in (List|Optional)",
                   r"^Literal .* in Annotated", r" in cast\.typ=", r"^string .* in ", r" in string"]),
    "rebind": (60, [r"^alias of Literal rebound by (assignment|parameter)", r"^alias of Annotated rebound",
                    r"^alias of cast", r"^alias of typing rebound", r"rebound by except",
                    r"rebound by del", r"rebound by global", r"^Literal rebound .* at (function|class)"]),
    "imports_at": (24, [r"^alias of cast.* with a def fallback", r"in another function", r"after the function",
                        r"assigned a lambda", r"deleted and rebound", r"rebound and imported again"]),
    "strings": (40, [r"^(over lines|nested over lines|backslash after quotes|concatenated over lines)",
                     r"^string nested twice", r", (cast typ=|bound|nested value|Annotated)$"]),
    "handlers": (30, [r"under global, outer local (before|both)", r"under nonlocal", r"two levels down",
                      r"in a method"]),
    "deletes": (40, [r"declared global in class body, ", r"del twice", r"del in try,", r"del in both if arms",
                     r"read in (lambda|function before)"]),
    "annotated": (24, [r"^annotation without value (module|if False|if TYPE_CHECKING), written by function",
                       r"declaration only", r"class body"]),
    "imports": (40, [r"^import p then import p\.sub as p", r"^import p\.sub as p then import p,",
                     r"^import p then import p,", r"at function", r"at (if arm|try arms)"]),
    "arms_function": (40, [r"^del in (match case|match's last case|except) at function, module (assignment|import), "
                           r"(read after|rebuilt after)", r"^del in .* at function, (assignment|import), read after",
                           r"^walrus in a comprehension in (finally|with) at function, module import",
                           r"^import in (try's else|finally|while's else|for's else)", r"rebuilt after$"]),
    "arms_module_class": (40, [r"^del in (match case|match's last case|except) at class", r"^del in .* at module",
                               r"^walrus in a comprehension in (finally|with) at module, import",
                               r"^import in .* at class, module import", r"^assignment in .* at class"]),
    "captures": (30, [r"^(sequence|tuple|mapping value|or-pattern as|or-pattern of sequence and mapping) capture "
                      r"over import at", r"capture over (from-import|import as) at function", r"at class"]),
    "nested_globals": (24, [r"^global in (nested function|class in a function) with nothing else, a star import",
                            r"with nothing else, no star import, module read", r"with a del",
                            r"with an import, a module assignment"]),
    "dunder_all": (12, [r"import, then an except-handler name", r"^__all__ (unbound|extended while unbound)",
                        r"\.remove"]),
    "lazy_rebinds": (30, [r"^plain annotation of a (nested function|class attribute|method), .*; "
                          r"(assignment|for target|walrus in a comprehension)", r"rebound in the class body",
                          r"three deep", r"; a local import over a module import$"]),
    "second_dels": (30, [r"^function, global: a del plainly, nothing between, a second del",
                         r"^(nested function, nonlocal|class body, global|class in a function, nonlocal)",
                         r"a rebinding between", r"a del in a (try|with|for) body"]),
    "fstring_types": (30, [r"^no placeholder", r"^two concatenated", r"nested in a format spec",
                           r"inside a subscript", r"(cast|bound|nested value|TypeAlias)$"]),
    "fstring_nested": (20, [r"two strings deep", r"\\N escapes", r"a placeholder", r"no quote"]),
    "class_arms": (30, [r"binds by assignment in an? (if|except|match|for|while)", r"nested class",
                        r"binds by (for target|match capture|except-clause name)", r"local of the function"]),
    "lazy_bare": (20, [r"reading a bare annotation$", r"of the function around", r"comprehension",
                       r"assigned in an if arm"]),
    "lazy_annotations": (30, [r"^plain annotation \((parameter|class attribute)\) .* enclosing (assignment|import), "
                              r"(module class|module import)", r"enclosing (walrus|for target|parameter)",
                              r"^string annotation"]),
}
# Forms where the module departs from both peers on purpose, for reasons
# that lint_divergences.txt gives for the libraries' lines: entries that
# `.extend` or `.append` add to a bound __all__ count; an except-handler
# name that __all__ lists is reported at the string, where pyflakes reports
# the last binding of __all__ and ruff nothing; an annotation read before an
# import or class statement binds the local is F823 (CPython 3.12 and 3.13
# raise NameError at the def). The subset leaves them out.
CI_SKIP = {
    "dunder_all": r"^__all__ (list|annotated|concatenated) then \.(extend|append)|\(except-handler name\)",
    "lazy_annotations": r"bound after",
}
PER_PATTERN = 3
# Cases that stand alone take a file each: a few per family.
ALONE_CAP = 8
# E402 follows from where a case stands in a shared file, not from the case.
POSITIONAL = ("E402",)


def spread(items, n):
    """n items evenly spread over the list, in order."""
    if n >= len(items):
        return list(items)
    if n <= 1:
        return items[:n]
    return [items[round(i * (len(items) - 1) / (n - 1))] for i in range(n)]


def bound_names(text):
    """The names a case binds at module level or declares global anywhere."""
    import ast
    names = set()
    tree = ast.parse(text)
    for node in ast.walk(tree):
        if isinstance(node, (ast.Global, ast.Nonlocal)):
            names.update(node.names)
    for stmt in tree.body:
        for node in ast.walk(stmt):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.Lambda)) \
                    and node is not stmt:
                continue
            if isinstance(node, ast.Name) and isinstance(node.ctx, (ast.Store, ast.Del)):
                names.add(node.id)
            elif isinstance(node, (ast.Import, ast.ImportFrom)):
                names.update((a.asname or a.name).split(".")[0] for a in node.names)
            elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                names.add(node.name)
            elif isinstance(node, ast.ExceptHandler) and node.name:
                names.add(node.name)
    return names


def layout(program):
    """(line of each import, line where the body starts) in the program's
    own file."""
    first = 3 if program.future else 2
    return ({first + i: line for i, line in enumerate(program.imports)},
            first + len(program.imports) + 2)


def merged(family, future, cases):
    """The text of one shared file of (number, program) cases, the line of
    each of its imports and each case's first line."""
    imports = list(dict.fromkeys(line for _, p in cases for line in p.imports))
    text = "# Generated by tests/diff/gen_form_products.py --ci-subset; do not edit.\n"
    text += "# Cases of the %s family where flake8 and ruff agree, each under its file name.\n" % family
    if future:
        text += "from __future__ import annotations\n"
    first = text.count("\n") + 1
    header = {line: first + i for i, line in enumerate(imports)}
    text += "\n".join(imports) + "\n"
    starts = {}
    for n, program in cases:
        text += "\n\n# %s_%05d: %s\n" % (family, n, program.what)
        starts[n] = text.count("\n") + 1
        text += program.body
    return text, header, starts


def row_counts(rows, keep=lambda line: line):
    """(line, code) counts of a peer's rows, the lines mapped by `keep`
    (None drops a row)."""
    counts = collections.Counter()
    for line, _, code in rows:
        if code not in POSITIONAL and keep(line) is not None:
            counts[(keep(line), code)] += 1
    return counts


def strangers(cases, header, starts, case_rows, rows):
    """The cases of a shared file whose rows there are not their own (one
    peer's rows of the file are `rows`). Each case's rows move to its lines;
    a row on an import that cases share stands when every case that makes
    the import has it (an import the file reads once is read)."""
    want, owner = collections.Counter(), {}
    imported = collections.defaultdict(list)
    for n, program in cases:
        imports, body = layout(program)
        start = starts[n]
        for ln in range(body, body + program.body.count("\n")):
            owner[start + ln - body] = n
        want.update(row_counts(case_rows[n], lambda ln: start + ln - body if ln >= body else None))
        at = row_counts(case_rows[n], lambda ln: header[imports[ln]] if ln in imports else None)
        for imp in imports.values():
            imported[header[imp]].append((n, at))
    for line, at_line in imported.items():
        for code in {c for _, at in at_line for (ln, c) in at if ln == line}:
            want[(line, code)] = min(at[(line, code)] for _, at in at_line)
    got = row_counts(rows)
    bad = set()
    for line, code in (got - want) + (want - got):
        if line in imported:
            bad.update(n for n, at in imported[line] if at[(line, code)] != got[(line, code)])
        else:
            bad.add(owner.get(line))
    return bad


def choose(family, programs, answers, wrong, failing=()):
    """The numbers of the cases a family gives the subset, none of those in
    `failing`."""
    import re
    budget, patterns = CI_PICKS[family]
    # The names of imports that several cases make: a case that binds one of
    # those at module level would change the others.
    uses = collections.Counter(line for p in programs for line in p.imports)
    shared = set()
    for line, count in uses.items():
        if count > 1:
            shared |= bound_names(line)
    candidates = []
    for n, p in enumerate(programs):
        got = answers(n)
        if any(refused for _, refused in got) or family == "forms" and " in " not in p.what:
            continue
        if n in failing or family in CI_SKIP and re.search(CI_SKIP[family], p.what):
            continue
        counts = [row_counts(rows) for rows, _ in got]
        if all(c == counts[0] for c in counts) and not bound_names(p.body) & shared:
            candidates.append(n)
    chosen = []
    kinds = collections.defaultdict(list)
    for n in candidates:
        if wrong.get(n):
            kinds[tuple(sorted(wrong[n]))].append(n)
    for kind in sorted(kinds):
        chosen += spread(kinds[kind], PER_PATTERN)
    chosen = spread(chosen, budget // 3)
    for pattern in patterns:
        matching = [n for n in candidates if re.search(pattern, programs[n].what) and n not in chosen]
        chosen += spread(matching, PER_PATTERN)
    rest = [n for n in candidates if n not in chosen]
    return sorted(chosen + spread(rest, max(0, budget - len(chosen))))


def subset_file(name, fam):
    """Whether a file of the subset (by name) holds cases of family `fam`:
    FAM.py, FAM_future.py, or FAM_NNNNN.py for a case that stands alone."""
    import re
    return re.fullmatch(re.escape(fam) + r"(_future)?(_\d{5})?\.py", name) is not None


def ci_subset(out, families, products, jobs, baseline=None, only=None, cache=None, passing=None):
    """Writes the CI subset to `out`: the product files in `products` give
    each case's own rows. With a `baseline` twlint, the cases it gets wrong
    are taken too, a few of each kind of fault (code, and whether it reports
    a row too many or too few), up to a third of a family's cases; with a
    `passing` twlint, the cases it gets wrong are left out. `only`
    names the families to rewrite; the others' files stay as they are. A
    case that stands alone (Program.alone) gets a file of its own, at most
    ALONE_CAP of them per family."""
    import lint_old_new
    cache = cache or os.path.join(difftest.ROOT, "build", "lint-old-new-cache")
    picked = [fam for fam in CI_PICKS if only is None or fam in only]
    paths = {(fam, n): os.path.join(products, fam, "%s_%05d.py" % (fam, n))
             for fam in picked for n in range(len(families[fam]))}
    peers = lint_old_new.Peers(sorted(paths.values()), cache, jobs)

    def answers(path):
        # flake8, and ruff under both grammars that lint_peers.py reads.
        return [peers.flake8(path)] + [peers.ruff(m, path) for m in (12, 13)]

    def faults(twlint):
        """(family, number) -> the kinds of fault `twlint` makes there."""
        wrong = collections.defaultdict(set)
        for minor in (12, 13):
            rows, _ = lint_old_new.build_rows(twlint, minor, sorted(paths.values()), jobs)
            for key, path in paths.items():
                want = row_counts(peers.flake8(path)[0])
                have = row_counts(rows.get(path, ()))
                wrong[key].update([(code, "extra") for _, code in have - want] +
                                  [(code, "missing") for _, code in want - have])
        return wrong

    wrong = faults(baseline) if baseline else {}
    failing = {key for key, kinds in faults(passing).items() if kinds} if passing else set()
    groups = {}
    for fam in picked:
        chosen = choose(fam, families[fam], lambda n: answers(paths[(fam, n)]),
                        {n: w for (f, n), w in wrong.items() if f == fam},
                        {n for f, n in failing if f == fam})
        for n in spread([n for n in chosen if families[fam][n].alone], ALONE_CAP):
            groups["%s_%05d" % (fam, n)] = (fam, [n])
        chosen = [n for n in chosen if not families[fam][n].alone]
        for future in (False, True):
            picks = [n for n in chosen if families[fam][n].future == future]
            if picks:
                groups[fam + ("_future" if future else "")] = (fam, picks)

    # A case that reads differently beside the others is dropped, until the
    # rows of each shared file are its cases' own rows.
    work = os.path.join(difftest.ROOT, "build", "form-products-ci")
    for _ in range(5):
        if os.path.isdir(work):
            shutil.rmtree(work)
        os.makedirs(work)
        texts = {}
        for name, (fam, picks) in groups.items():
            texts[name] = merged(fam, families[fam][picks[0]].future, [(n, families[fam][n]) for n in picks])
            with open(os.path.join(work, name + ".py"), "w", encoding="utf-8") as f:
                f.write(texts[name][0])
        shared_peers = lint_old_new.Peers(sorted(os.path.join(work, n + ".py") for n in texts), cache, jobs)
        dropped = False
        for name, (fam, picks) in list(groups.items()):
            path = os.path.join(work, name + ".py")
            got = [shared_peers.flake8(path)] + [shared_peers.ruff(m, path) for m in (12, 13)]
            bad = set()
            for peer, (rows, _) in enumerate(got):
                own = {n: answers(paths[(fam, n)])[peer][0] for n in picks}
                bad |= strangers([(n, families[fam][n]) for n in picks], texts[name][1], texts[name][2], own,
                                 rows)
            if bad:
                dropped = True
                groups[name] = (fam, [n for n in picks if n not in bad])
        groups = {k: v for k, v in groups.items() if v[1]}
        if not dropped:
            break
    else:
        raise SystemExit("the shared files did not settle")
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if any(subset_file(old, fam) for fam in picked):
            os.remove(os.path.join(out, old))
    for name, (fam, picks) in groups.items():
        with open(os.path.join(out, name + ".py"), "w", encoding="utf-8") as f:
            f.write(texts[name][0])
        print("%-22s %4d cases" % (name + ".py", len(picks)))


def main():
    ap = argparse.ArgumentParser(description="Writes the lint pass's product seeds.")
    ap.add_argument("--out", required=True)
    ap.add_argument("--check", action="store_true", help="compile every file with CPython 3.12 and 3.13")
    ap.add_argument("--ci-subset", metavar="DIR",
                    help="also write the subset that CI compares with the peers (asks flake8 and ruff about "
                         "every case, through lint_old_new.py's cache)")
    ap.add_argument("--baseline", metavar="TWLINT",
                    help="with --ci-subset: also take cases that this build gets wrong")
    ap.add_argument("--passing", metavar="TWLINT",
                    help="with --ci-subset: leave out the cases that this build gets wrong")
    ap.add_argument("--families", metavar="NAME,...",
                    help="with --ci-subset: rewrite only these families' files, keeping the others'")
    ap.add_argument("--cache", help="with --ci-subset: lint_old_new.py's cache of the peers' rows "
                                    "(default build/lint-old-new-cache)")
    ap.add_argument("--jobs", type=int, default=difftest.default_jobs())
    args = ap.parse_args()
    families = build()
    write(args.out, families)
    print("\n".join("%-16s %6d" % (name, len(p)) for name, p in families.items()))
    print("%-16s %6d" % ("total", sum(len(p) for p in families.values())))
    if args.check and not check(args.out):
        return 1
    if args.ci_subset:
        only = args.families.split(",") if args.families else None
        if only and not set(only) <= set(CI_PICKS):
            ap.error("--families takes " + ", ".join(CI_PICKS))
        if args.baseline and args.passing:
            ap.error("--baseline takes a build's faults in, --passing leaves them out: give one")
        ci_subset(args.ci_subset, families, args.out, args.jobs, args.baseline, only, args.cache, args.passing)
    return 0


if __name__ == "__main__":
    sys.exit(main())
