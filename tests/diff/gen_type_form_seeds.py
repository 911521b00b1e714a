#!/usr/bin/env python3
"""Writes the lint seeds of tests/diff/lint_seeds/type_forms/: the forms
whose parts are types or values (Literal, Annotated, typing's callables,
other calls inside a type), each in every place a type stands, for the
comparison with flake8 and ruff (tests/diff/lint_peers.py).

    gen_type_form_seeds.py [OUT-DIR]

Every string that a form holds is either one that does not parse ("a b",
" int") or an undefined name (U1, U2, ...), so that reading it as a type
shows as F722 or F821 and reading it as a value shows as nothing. The forms
are spelled under their own names, as attributes of `typing`, `t` and
`typing_extensions`, and under the names they are imported as, and stand in
annotations (of a variable, a parameter, a return, nested in a typing
subscript, inside a string), in an explicit TypeAlias's value, in cast's
type, in TypeVar's bound, and outside annotations (alone, nested in a typing
subscript, as a call's argument, as a call's argument inside a type, in a
function body). Each set is written twice, the second time under
`from __future__ import annotations`, and once more in 3.12's type syntax
(a type alias's value, a type parameter's bound and constraints), which
flake8 on 3.11 cannot parse.

The places split in two by how a type there is read: as an annotation
(annotations, strings in them, an explicit TypeAlias's value, cast's type,
TypeVar's bound), where every part of a call is a type, as pyflakes reads
it; or as a nested type (the rest: a typing subscript among values), where
a call's arguments are values, as ruff reads them. The files are split by
how the peers read them, so that lint_divergences.txt can name each file's
difference whole:

  type_forms.py               both peers read every string as this lint pass
                              does;
  type_forms_flake8_more.py   pyflakes also reads strings that are values: the
                              arguments of calls in a nested type, the values
                              of an aliased Literal, the metadata of an
                              aliased Annotated, NewType's name in a nested
                              type;
  type_forms_flake8_less.py   pyflakes does not read strings that are types:
                              Annotated's first argument outside annotations
                              under its own name;
  type_forms_ruff_less.py     ruff does not read strings that pyflakes reads
                              and so does this pass: the arguments of calls
                              inside an annotation, NewType's name there;
  type_forms_ruff_more.py     ruff reads NewType's supertype at statement
                              level, which neither pyflakes nor this pass
                              reads;
  type_forms_cast.py          every form of type_forms and
                              type_forms_flake8_more as cast's type, and
                              cast's type inside a type, which pyflakes reads
                              twice (once more for the call's arguments), so
                              that it reports each string twice;
  type_forms_cast_ruff_less.py the forms of type_forms_ruff_less as cast's
                              type;
  type_forms_elsewhere.py     Literal and Annotated imported from another
                              module, which pyflakes takes for typing's inside
                              a type and ruff does not (lines 83 and 84, and
                              85 and 86 under the future import, are a call's
                              arguments in a nested type, which pyflakes
                              reads);
  type_forms_syntax.py        3.12's type syntax (ruff only).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "lint_seeds", "type_forms")

PRELUDE = '''\
import typing
import typing as t
from typing import (
    Annotated, Dict, ForwardRef, List, Literal, NamedTuple, NewType, Optional, TypeAlias,
    TypedDict, TypeVar, Union, cast,
)
from typing import Annotated as A
from typing import Literal as L

import typing_extensions as te
from typing_extensions import Annotated as TA
from typing_extensions import Literal as TL


def f(*args, **kwargs):
    return args, kwargs


# Every import is read, so that no file reports unused ones.
IMPORTS = (typing, t, te, Annotated, Dict, ForwardRef, List, Literal, NamedTuple, NewType, Optional,
           TypeAlias, TypedDict, TypeVar, Union, cast, A, L, TA, TL)

'''

OWN_LITERAL = ("Literal", "typing.Literal", "te.Literal")
ALIAS_LITERAL = ("L", "TL")
OWN_ANNOTATED = ("Annotated", "t.Annotated", "te.Annotated")
ALIAS_ANNOTATED = ("A", "TA")

# Where a form stands. The places flake8 reads outside its annotation state
# are the bare values ("value", "call", "body").
PLACES = {
    "annotation": "v{n}: {F}",
    "parameter": "def p{n}(x: {F}):\n    return x",
    "return": "def r{n}() -> {F}:\n    pass",
    "nested": "v{n}: Optional[List[{F}]]",
    "string": 'v{n}: "List[{S}]"',
    "alias": "X{n}: TypeAlias = {F}",
    "cast": "c{n} = cast({F}, 1)",
    "bound": 'T{n} = TypeVar("T{n}", bound={F})',
    "value": "X{n} = {F}",
    "value nested": "X{n} = Optional[List[{F}]]",
    "call": "X{n} = f({F})",
    "call in type": "X{n} = List[f({F})]",
    "body": "def w{n}():\n    return {F}",
}
BARE = ("value", "call", "body")
# The places whose type is read as an annotation; in the others a typing
# subscript opens a nested type.
ANNOTATION_PLACES = ("annotation", "parameter", "return", "nested", "string", "alias", "cast", "bound")
VALUE_PLACES = tuple(p for p in PLACES if p not in ANNOTATION_PLACES)

SYNTAX_PLACES = {
    "type alias": "type Y{n} = {F}",
    "bound": "def b{n}[T: {F}]():\n    pass",
    "constraints": "class K{n}[T: ({F}, int)]:\n    pass",
}


class Seeds:
    def __init__(self):
        self.n = 0
        self.files = {"type_forms": [], "type_forms_flake8_more": [], "type_forms_flake8_less": [],
                      "type_forms_ruff_less": [], "type_forms_ruff_more": [], "type_forms_cast": [],
                      "type_forms_cast_ruff_less": [], "type_forms_elsewhere": []}
        self.syntax = []

    def undefined(self):
        self.n += 1
        return '"U%d"' % self.n

    def add(self, name, form, places=None, syntax=True):
        """`form(payload)` gives the form around one string; a payload of
        None asks for an undefined name."""
        for place, template in PLACES.items():
            if places is not None and place not in places:
                continue
            # pyflakes reads cast's type twice, the second time as a value,
            # so that a typing subscript in it reports its strings twice on
            # one line, where the pipeline keeps one row: that place has a
            # file of its own (and one for the forms ruff reads less of).
            target = name
            if place == "cast" and name != "type_forms_elsewhere":
                target = "type_forms_cast_ruff_less" if name == "type_forms_ruff_less" else "type_forms_cast"
            for bad in ('"a b"', None):
                text = form(bad or self.undefined())
                self.n += 1
                self.files[target].append(template.format(n=self.n, F=text, S=text.replace('"', "'")))
        if syntax:
            for template in SYNTAX_PLACES.values():
                for bad in ('"a b"', None):
                    text = form(bad or self.undefined())
                    self.n += 1
                    self.syntax.append(template.format(n=self.n, F=text))


def build():
    s = Seeds()
    # Literal's values are values, under any name.
    for name in OWN_LITERAL:
        s.add("type_forms", lambda p, name=name: "%s[%s]" % (name, p))
    for name in ALIAS_LITERAL:
        s.add("type_forms_flake8_more", lambda p, name=name: "%s[%s]" % (name, p))
    # Annotated's first argument is a type, its metadata values, under any
    # name; pyflakes reads the first argument of its own name only inside
    # annotations, and every argument of an alias.
    for name in OWN_ANNOTATED:
        s.add("type_forms", lambda p, name=name: "%s[%s, 0]" % (name, p),
              [p for p in PLACES if p not in BARE])
        s.add("type_forms_flake8_less", lambda p, name=name: "%s[%s, 0]" % (name, p), BARE, False)
        s.add("type_forms", lambda p, name=name: "%s[int, %s]" % (name, p))
    for name in ALIAS_ANNOTATED:
        s.add("type_forms", lambda p, name=name: "%s[%s, 0]" % (name, p))
        s.add("type_forms_flake8_more", lambda p, name=name: "%s[int, %s]" % (name, p))
    # A functional NamedTuple or TypedDict inside a type: its name and field
    # names are values, its field types types.
    functional = (
        lambda p: 'List[NamedTuple("N", [(%s, int)])]' % p,
        lambda p: 'Optional[t.NamedTuple(%s, (("a", int),))]' % p,
        lambda p: 'List[NamedTuple("N", [("a", %s)])]' % p,
        lambda p: 'Union[int, NamedTuple("N", a=%s)]' % p,
        lambda p: 'Optional[TypedDict("D", {%s: int})]' % p,
        lambda p: 'List[te.TypedDict(%s, {"k": int})]' % p,
        lambda p: 'Dict[str, TypedDict("D", {"k": %s})]' % p,
    )
    for form in functional:
        s.add("type_forms", form)
    # Any other call is a type inside an annotation, every part of it; in a
    # nested type it is evaluated and its arguments are values. A typing
    # subscript among them holds types either way. cast's value and
    # NewType's name are such arguments.
    calls = (
        lambda p: "List[f(%s)]" % p,
        lambda p: "Union[int, f(a=%s)]" % p,
        lambda p: "Dict[str, f(label=%s)]" % p,
        lambda p: 'List[ForwardRef("int", module=%s)]' % p,
        lambda p: "Optional[List[f(f(%s))]]" % p,
        lambda p: "List[cast(int, %s)]" % p,
        lambda p: 'List[NewType("Name", %s)]' % p,
    )
    for form in calls:
        s.add("type_forms_ruff_less", form, ANNOTATION_PLACES, syntax=False)
        s.add("type_forms_flake8_more", form, VALUE_PLACES)
    s.add("type_forms", lambda p: "List[f(Optional[%s])]" % p)
    # typing's own callables keep their types inside a type, however it is
    # read: TypeVar's constraints and bound (not its name or flags), cast's
    # type (which pyflakes reads twice).
    for form in (lambda p: "List[TypeVar(%s)]" % p,
                 lambda p: 'List[TypeVar("T", %s, int)]' % p,
                 lambda p: 'List[TypeVar("T", bound=%s)]' % p,
                 lambda p: 'List[TypeVar("T", covariant=%s)]' % p):
        s.add("type_forms", form)
    s.add("type_forms_cast", lambda p: "Optional[cast(%s, 1)]" % p)
    # Literal and Annotated that are not typing's: inside a type they are
    # taken for typing's, as pyflakes takes them (ruff reads their strings
    # as it reads those of any unknown subscript); outside one, Annotated
    # is an ordinary subscript.
    s.add("type_forms_elsewhere", lambda p: "Literal[%s]" % p, syntax=False)
    s.add("type_forms_elsewhere", lambda p: "Annotated[%s, 0]" % p, syntax=False)
    s.add("type_forms_elsewhere", lambda p: "Annotated[int, %s]" % p, syntax=False)
    # At statement level NewType's supertype is left alone: CPython keeps a
    # string there as it is.
    s.add("type_forms_ruff_more", lambda p: 'NewType("Name", %s)' % p, BARE, False)
    return s


# Literal and Annotated from another module (which need not exist).
ELSEWHERE = PRELUDE.replace("    Annotated, Dict,", "    Dict,").replace(", Literal, NamedTuple", ", NamedTuple")
ELSEWHERE = ELSEWHERE.replace("\nimport typing_extensions as te\n",
                              "\nimport typing_extensions as te\nfrom elsewhere import Annotated, Literal\n")


def write(path, lines, future=False):
    with open(path, "w", encoding="utf-8") as out:
        out.write("# Generated by tests/diff/gen_type_form_seeds.py; do not edit.\n")
        if future:
            out.write("from __future__ import annotations\n\n")
        out.write(ELSEWHERE if "elsewhere" in os.path.basename(path) else PRELUDE)
        out.write("\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    os.makedirs(out, exist_ok=True)
    s = build()
    for name, lines in s.files.items():
        write(os.path.join(out, name + ".py"), lines)
        write(os.path.join(out, name + "_future.py"), lines, future=True)
    write(os.path.join(out, "type_forms_syntax.py"), s.syntax)


if __name__ == "__main__":
    main()
