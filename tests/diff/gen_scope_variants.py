#!/usr/bin/env python3
"""Writes the scope checker's generated peer-comparison seeds.

    gen_scope_variants.py [--out DIR]

Real code seldom holds the forms below, so the library comparison cannot
tell whether the scope checker reads them as its peers do. Each family is
spelled out over the axes that decide it, one small case per combination,
every case with names of its own so that cases never meet:

  handler_names   the name of an `except` clause (and every other binding
                  kind) under `global` and `nonlocal` declarations (also a
                  `global` of an enclosing function, and one over a local of
                  the name in the function around), read in the handler,
                  after it, elsewhere or nowhere;
  import_repeats  sequences of imports of one package (plain, submodule,
                  aliased, from another module) with assignments and
                  definitions of the name, read at the end or not, at module
                  level, in a function and in the arms of `if` and `try`;
                  and pairs with a submodule or another module aliased to the
                  package's name (`import p.sub as p`), read between, after
                  or not at all, at module level, in a function and a class;
  global_deletes  a module-level `del` (once, twice, in a `try`) of a name
                  that a function (nested, a method, a class body) declares
                  global and writes, with the declarer before or after the
                  `del`, the name bound before or only annotated (also under
                  `if False:`), and read afterwards at module level, in
                  functions, lambdas and class bodies;
  string_lines    names inside multi-line, concatenated and nested string
                  annotations and strings read as types, with and without
                  `from __future__ import annotations`, in 3.12's type syntax
                  (a file of its own, which flake8 on 3.11 cannot read).

The files go to DIR (default: lint_seeds/scope_variants beside this script);
lint_peers.py reads them with the other seeds. Every case compiles under
3.12 and 3.13 (checked here with the running interpreter, which must be 3.12
or later); the output depends on nothing else.
"""

import argparse
import itertools
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def indent(text, n=1):
    pad = "    " * n
    return "".join(pad + line if line.strip() else line for line in text.splitlines(True))


# ---------------------------------------------------------------------------
# Names of except clauses and other bindings under declarations.

HANDLER_BODIES = {
    "pass": "pass\n",
    "read": "print({n})\n",
    "rebind": "{n} = 1\n",
    "delete": "del {n}\n",
    "nested_read": "def inner_{n}():\n    return {n}\ninner_{n}()\n",
    "lambda_read": "(lambda: {n})()\n",
}
HANDLER_TYPES = ["ValueError", "(ValueError, OSError)"]

# Every other way to bind a name in a function body.
BINDINGS = {
    "assign": "{n} = 1\n",
    "augmented": "{n} += 1\n",
    "annotated_value": "{n}: int = 1\n",
    "loop": "for {n} in g():\n    pass\n",
    "with": "with g() as {n}:\n    pass\n",
    "walrus": "({n} := 1)\n",
    "import": "import {n}\n",
    "from_import": "from m import {n}\n",
    "def": "def {n}():\n    pass\n",
    "class": "class {n}:\n    pass\n",
    "capture": "match g():\n    case {n}:\n        pass\n",
    "unpack": "{n}, other_{n} = g()\n",
    "delete": "del {n}\n",
}


def declared_scope(decl, n, body, after):
    """`body` (already formatted) under declaration `decl` of `n`."""
    if decl == "global_function":
        return "def f_{n}():\n    global {n}\n".format(n=n) + indent(body + after)
    if decl == "global_nested":
        return ("def outer_{n}():\n    def f():\n        global {n}\n".format(n=n) + indent(body + after, 2) +
                "    return f\n")
    if decl == "global_method":
        return "class C_{n}:\n    def m(self):\n        global {n}\n".format(n=n) + indent(body + after, 2)
    if decl == "global_class":
        return "class C_{n}:\n    global {n}\n".format(n=n) + indent(body + after)
    if decl == "global_outer":
        return ("def outer_{n}():\n    global {n}\n    def f():\n".format(n=n) + indent(body + after, 2) +
                "    return f\n")
    if decl == "global_over_local":
        return ("def outer_{n}():\n    {n} = None\n    def f():\n        global {n}\n".format(n=n) +
                indent(body + after, 2) + "    return f, {n}\n".format(n=n))
    if decl == "nonlocal":
        return ("def outer_{n}():\n    {n} = None\n    def f():\n        nonlocal {n}\n".format(n=n) +
                indent(body + after, 2) + "    f()\n    return {n}\n".format(n=n))
    if decl == "nonlocal_unread":
        return ("def outer_{n}():\n    {n} = None\n    def f():\n        nonlocal {n}\n".format(n=n) +
                indent(body + after, 2) + "    return f\n")
    return "def f_{n}():\n".format(n=n) + indent(body + after)


DECLS = ["global_function", "global_nested", "global_method", "global_class", "nonlocal",
         "nonlocal_unread", "none", "global_outer", "global_over_local"]
# For names declared global: what the module binds of the name, and whether
# it reads it elsewhere.
MODULE_SIDES = [("", ""), ("{n} = 0\n", ""), ("import {n}\n", "print({n})\n"), ("", "print({n})\n")]


def handler_names():
    cases = []
    k = 0
    for decl in DECLS:
        sides = MODULE_SIDES if decl.startswith("global") else [("", "")]
        for before, elsewhere in sides:
            for (hb, hbody), htype, after in itertools.product(
                    HANDLER_BODIES.items(), HANDLER_TYPES, ["", "print({n})\n"]):
                if htype != "ValueError" and hb != "pass":
                    continue
                n = "e%d" % k
                k += 1
                body = ("try:\n    g()\nexcept %s as {n}:\n" % htype + indent(hbody)).format(n=n)
                cases.append(before.format(n=n) + declared_scope(decl, n, body, after.format(n=n)) +
                             elsewhere.format(n=n))
            for (kind, text), after in itertools.product(BINDINGS.items(), ["", "print({n})\n"]):
                if kind == "annotated_value" and decl != "none":
                    continue  # an annotated name cannot be declared
                n = "e%d" % k
                k += 1
                cases.append(before.format(n=n) + declared_scope(decl, n, text.format(n=n), after.format(n=n)) +
                             elsewhere.format(n=n))
    return cases


# ---------------------------------------------------------------------------
# Repeated imports of one package.

IMPORTS = {
    "I": "import {p}\n",
    "S": "import {p}.sub\n",
    "T": "import {p}.other\n",
    "A": "import {p} as {p}\n",
    "F": "from q import {p}\n",
    "V": "{p} = 1\n",
    "D": "def {p}():\n    pass\n",
}


ALIASED = {
    "I": "import {p}\n",
    "S": "import {p}.sub\n",
    "X": "import {p}.sub as {p}\n",
    "Y": "import {p}.other as {p}\n",
    "Z": "import q.{p} as {p}\n",
    "F": "from q import {p}\n",
}


def import_repeats():
    cases = []
    k = 0
    for seq in itertools.product(IMPORTS, repeat=3):
        if not any(x in "IST" for x in seq):
            continue
        for read, scope in itertools.product(["", "print({p})\n"], ["module", "function"]):
            p = "p%d" % k
            k += 1
            text = "".join(IMPORTS[x] for x in seq) + read
            text = text.format(p=p)
            cases.append(text if scope == "module" else "def f_%s():\n" % p + indent(text))
    # The arms of `if` and `try` around the same shapes.
    arms = [
        "import {p}\nif c:\n    import {p}\nimport {p}.sub\n",
        "import {p}\ntry:\n    import {p}\nexcept ImportError:\n    pass\nimport {p}.sub\n",
        "try:\n    import {p}\n    import {p}\nexcept ImportError:\n    {p} = None\nimport {p}.sub\n",
        "import {p}\nimport {p}\nif c:\n    import {p}.sub\n",
        "if c:\n    import {p}\n    import {p}\n    import {p}.sub\n",
        "import {p}.sub\nimport {p}.sub\nimport {p}\n",
        "import {p}\nimport {p}.sub\nimport {p}\nimport {p}.other\n",
        "import {p}\nfrom q import {p}\nimport {p}.sub\n",
        "import {p}\n{p} = 1\nimport {p}.sub\n",
        "import {p} as {p}\nimport {p}\nimport {p}.sub\n",
        "import {p}\nimport {p}\nprint({p})\nimport {p}.sub\n",
        "import {p}\nprint({p})\nimport {p}\nimport {p}.sub\n",
        "import {p}\nimport {p}\ndef user_{p}():\n    return {p}\nimport {p}.sub\n",
    ]
    for shape, read in itertools.product(arms, ["", "print({p})\n"]):
        p = "p%d" % k
        k += 1
        cases.append("c = 1\n" + (shape + read).format(p=p))
    # A submodule, or another module, aliased to the package's name binds
    # that module, as any aliased import does.
    for pair in itertools.product(ALIASED, repeat=2):
        if not any(x in "XYZ" for x in pair) or pair[0] == pair[1]:
            continue
        for read, scope in itertools.product(["", "between", "after"], ["module", "function", "class"]):
            p = "p%d" % k
            k += 1
            lines = [ALIASED[x] for x in pair]
            if read == "between":
                lines.insert(1, "print({p})\n")
            elif read == "after":
                lines.append("print({p})\n")
            text = "".join(lines).format(p=p)
            if scope != "module":
                text = ("def f_%s():\n" if scope == "function" else "class C_%s:\n") % p + indent(text)
            cases.append(text)
    return cases


# ---------------------------------------------------------------------------
# A module-level `del` of a name that functions declare global.

WRITES = {
    "assign": "{r} = 3\n",
    "import": "import {r}\n",
    "def": "def {r}():\n    pass\n",
    "loop": "for {r} in g():\n    pass\n",
    "with": "with g() as {r}:\n    pass\n",
    "declare_only": "pass\n",
    "delete": "del {r}\n",
}


def declarer(nesting, r, write):
    body = "global {r}\n".format(r=r) + write.format(r=r)
    if nesting == "top":
        return "def set_{r}():\n".format(r=r) + indent(body)
    if nesting == "nested":
        return "def outer_{r}():\n    def inner():\n".format(r=r) + indent(body, 2) + "    return inner\n"
    if nesting == "deep":
        return ("def outer_{r}():\n    def mid():\n        def inner():\n".format(r=r) + indent(body, 3) +
                "        return inner\n    return mid\n")
    if nesting == "method":
        return "class Setter_{r}:\n    def set(self):\n".format(r=r) + indent(body, 2)
    if nesting == "class_in_function":
        return "def outer_{r}():\n    class Inner:\n".format(r=r) + indent(body, 2) + "    return Inner\n"
    return "class Holder_{r}:\n".format(r=r) + indent(body)  # a class body at module level


READS = {
    "module": "print({r})\n",
    "later_function": "def later_{r}():\n    print({r})\n",
    "nested_function": "def later_{r}():\n    def inner():\n        return {r}\n    return inner\n",
    "lambda": "use_{r} = lambda: {r}\n",
    "class_body": "class Reader_{r}:\n    x = {r}\n",
    "method": "class Reader_{r}:\n    def m(self):\n        return {r}\n",
}
EARLY_READ = "def early_{r}():\n    print({r})\n"


def global_deletes():
    cases = []
    k = 0

    def case(prebind, delete, decl_first, nesting, write, read, early=False):
        nonlocal k
        r = "r%d" % k
        k += 1
        parts = [prebind.format(r=r)]
        if early:
            parts.append(EARLY_READ.format(r=r))
        if decl_first:
            parts.append(declarer(nesting, r, WRITES[write]))
        parts.append(delete.format(r=r))
        if not decl_first:
            parts.append(declarer(nesting, r, WRITES[write]))
        parts.append(READS[read].format(r=r))
        cases.append("".join(parts))

    nestings = ["top", "nested", "deep", "method", "class_in_function", "module_class"]
    for nesting, write, read in itertools.product(nestings, WRITES, READS):
        case("import {r}\n", "del {r}\n", False, nesting, write, read)
    prebinds = ["import {r}\n", "{r} = 1\n", ""]
    deletes = ["del {r}\n", "del ({r},)\n", "del {r}, other_{r}\n", "if c:\n    del {r}\n", ""]
    for prebind, delete, first, nesting, read in itertools.product(
            prebinds, deletes, [False, True], ["top", "nested"], ["module", "later_function", "lambda"]):
        delete = delete if "other_" not in delete else "other_{r} = 1\n" + delete
        case(prebind, delete, first, nesting, "assign", read)
    for nesting in nestings:
        case("import {r}\n", "del {r}\n", False, nesting, "assign", "module", early=True)
    # The declarer before the `del`: a class body at module level has run by
    # then, a function may not have.
    for nesting, write, read in itertools.product(nestings, ["assign", "declare_only"], READS):
        case("import {r}\n", "del {r}\n", True, nesting, write, read)
    # Names only annotated (a bare annotation binds nothing), deleted twice
    # or in a `try`, with a class body declaring them.
    more_prebinds = prebinds + ["{r}: int\n", "if False:\n    {r}: int\n"]
    more_deletes = deletes + ["del {r}\ndel {r}\n", "try:\n    del {r}\nexcept ValueError:\n    pass\n"]
    for prebind, delete, first, nesting, read in itertools.product(
            more_prebinds, more_deletes, [False, True], ["top", "nested", "module_class"],
            ["module", "later_function", "lambda"]):
        if prebind in prebinds and delete in deletes and nesting != "module_class":
            continue  # above
        delete = delete if "other_" not in delete else "other_{r} = 1\n" + delete
        case(prebind, delete, first, nesting, "assign", read)
    return ["c = 1\n" + cases[0]] + cases[1:]


# ---------------------------------------------------------------------------
# Lines of names inside string annotations.

# Annotation texts as written in the file: {u} is an undefined name.
STRINGS = [
    ('"{u}"', "one line"),
    ('"List[{u}]"', "one line, subscript"),
    ('"List[\'{u}\']"', "nested string"),
    ('"""List[\n    {u}]"""', "name on a later line"),
    ('"""(\nList["{u}"]\n)"""', "nested string on a later line"),
    ('"""List[\n  "List[\'{u}\']"]"""', "string nested twice, on a later line"),
    ('"\\r" \\\n    "\\nList[\'{u}\']"', "concatenated with a backslash"),
    ('("List["\n    "{u}]")', "concatenated in brackets"),
    ('"""\n{u}"""', "leading newline"),
    ('"""Dict[str,\n          int] | {u}"""', "far right on a later line"),
    ('"""Optional[\n    List["Dict[str, {u}]"]]"""', "nested deeper"),
]
WRAPPERS = [
    ("{s}", "annotation"),
    ("Optional[{s}]", "inside Optional"),
    ("typing.List[{s}]", "inside typing.List"),
    ("te.Annotated[{s}, 'meta data']", "inside typing_extensions.Annotated"),
    ("T[{s}]", "inside an alias of List"),
]
HEADER = ("import typing\nfrom typing import Dict, List, Optional, TypeVar, cast\n"
          "import typing_extensions as te\nfrom typing import List as T\n\n\n")


def string_lines(future):
    cases = []
    k = 0
    for (text, _), (wrap, _) in itertools.product(STRINGS, WRAPPERS):
        u = "Undef%d" % k
        k += 1
        s = wrap.format(s=text.format(u=u))
        cases.append("v_{u}: {s}\n".format(u=u, s=s))
        cases.append("def f_{u}(a: {s}) -> {s}:\n    pass\n".format(u=u, s=s))
        cases.append("class C_{u}:\n    field: {s}\n\n    def m(self):\n        local: {s} = 1\n"
                     "        return local\n".format(u=u, s=s))
        if not future:
            # pyflakes reads a string under cast's subscript twice (two equal
            # rows, which the pipeline reports once): cast takes the bare ones.
            if wrap == "{s}":
                cases.append("x_{u} = cast({s}, None)\n".format(u=u, s=s))
            cases.append("X_{u} = Optional[{s}]\n".format(u=u, s=s))
            cases.append("V_{u} = TypeVar('V_{u}', bound={s})\n".format(u=u, s=s))
    # A noqa comment at the end of the statement: it covers the line where
    # the string starts when a string or a backslash joins the lines.
    for text, _ in STRINGS:
        u = "Undef%d" % k
        k += 1
        cases.append("q_{u}: {s}  # noqa: F821\n".format(u=u, s=text.format(u=u)))
    head = ("from __future__ import annotations\n" if future else "") + HEADER
    return head, cases


def type_syntax_lines():
    cases = []
    k = 0
    for text, _ in STRINGS:
        u = "Undef%d" % k
        k += 1
        s = text.format(u=u)
        cases.append("type A_{u} = {s}\n".format(u=u, s=s))
        cases.append("type B_{u} = List[{s}]\n".format(u=u, s=s))
        cases.append("def f_{u}[T: {s}](a: T) -> T:\n    return a\n".format(u=u, s=s))
        cases.append("class C_{u}[T: Optional[{s}]]:\n    pass\n".format(u=u, s=s))
    return "from typing import List, Optional\n\n\n", cases


# ---------------------------------------------------------------------------

def check(name, text):
    try:
        compile(text, name, "exec", dont_inherit=True)
    except SyntaxError as e:
        raise SystemExit("%s does not compile: %s (line %s)" % (name, e, e.lineno))


def join(doc, head, cases):
    return '"""%s"""\n' % doc + head + "\n\n".join(cases) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(HERE, "lint_seeds", "scope_variants"))
    args = ap.parse_args()
    if sys.version_info < (3, 12):
        raise SystemExit("run this with Python 3.12 or later (the type syntax must compile)")
    files = {}
    prelude = "from m import g\n\n\n"
    files["handler_names"] = join("Generated by gen_scope_variants.py: names of except clauses and other "
                                  "bindings under global and nonlocal.", prelude, handler_names())
    files["import_repeats"] = join("Generated by gen_scope_variants.py: repeated imports of one package.",
                                   "", import_repeats())
    files["global_deletes"] = join("Generated by gen_scope_variants.py: module-level del of names that "
                                   "functions declare global.", prelude, global_deletes())
    for future in (False, True):
        head, cases = string_lines(future)
        files["string_lines" + ("_future" if future else "")] = join(
            "Generated by gen_scope_variants.py: lines of names in string annotations.", head, cases)
    head, cases = type_syntax_lines()
    files["string_lines_type_syntax"] = join(
        "Generated by gen_scope_variants.py: lines of names in strings of the type syntax.", head, cases)
    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        if old.endswith(".py"):
            os.remove(os.path.join(args.out, old))
    for name, text in files.items():
        check(name, text)
        with open(os.path.join(args.out, name + ".py"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
