"""Generates tests/unit/front/tree/dump_cases.inc: syntax trees and CPython's dumps of them.

    python3 tools/gen/gen_dump_cases.py

For every source below, CPython of the case's version parses it and this
script writes one table row: the source, a C++ expression that builds the same
tree with the test's node builders (one builder per CPython class, fields in
CPython's order, then the position), and the two texts that CPython's
`ast.dump` prints for it, without and with positions (3.13 and 3.14 with
show_empty=True, which prints what 3.12 prints by default). The dump test
builds each tree by hand from that expression and compares its own dump texts
with CPython's.

Oracles: CPython 3.12.1 and 3.13.0 through pyenv, 3.14 through node and
pyodide (tools/oracle/py314.mjs; run tools/setup.sh first).
"""

import json
import os
import subprocess
import sys
import tempfile

# (minimum minor version, parse with type_comments, source)
CASES = [
    (12, False, ""),
    (12, False, "pass"),
    (12, False, "x = 1"),
    (12, False, "from . import a"),
    (12, False, "from m import *"),
    (12, False, "from ..m.n import a as b, c"),
    (12, False, "import a.b as c, d"),
    (12, False, "raise"),
    (12, False, "raise E from C"),
    (12, False, "x[1:]\nx[:]\nx[a:b:c]\nx[::2]\nx[1, 2]"),
    (12, False, "del x[0], y.z, (a, b), [c]"),
    (12, False, "f(**k)\n{**a}\n{**m, 'k': v}\nf(k=1, *a)\nf(a, b=2, **c)\nprint(*a, *b, sep='')"),
    (12, False, "def f(*, a): pass"),
    (12, False, "def f(a, /, b=1, *args, c, d=2, **kw) -> r: pass"),
    (12, False, "def f(a, b=1, /, c=2): pass"),
    (12, False, "@d\n@e.f(1)\nasync def f[T: int, *Ts, **P](x: int = 1) -> None:\n    return x\n    return"),
    (12, False, "def f(a: 'x', *b: int, **c: str): ..."),
    (12, False, "lambda: 0\nlambda x, *y, z=1, **w: x\nlambda *, a, b=1: 0"),
    (12, False, "a < b < c"),
    (12, False, "a == b != c < d <= e > f >= g is h is not i in j not in k"),
    (12, False, "u'x'\n'x'\nb'\\x00\\'\"'\nb'a\"'"),
    (12, False, "None, True, False, ..., 1.5, 1e400, 2j, 0x10, 10**0, 1e16, 0.1e-5, 0j"),
    (12, False, "'\\u00e9\\ud800\\U0001f600\\t\\n\\r\\\\\\x7f\\x85\\xa0\\u200b' \"'\" '\"'"),
    (12, False, "b'\\xff\\x7f\\t\\\\'\n\"'\\\"\"\n'\\''"),
    (12, False, "\u00e9 = \u00e9t\u00e9 = '\u00e9'\ny = 1"),
    (12, False,
     "match x:\n"
     "    case 1 | -1 | 1+2j | 'a' 'b' | a.b:\n        pass\n"
     "    case None | True | False:\n        pass\n"
     "    case [1, *rest] | (2, *_) | []:\n        pass\n"
     "    case {'k': p, **rest} if g:\n        pass\n"
     "    case {1: _, b'x': [y]}:\n        pass\n"
     "    case C(a, b, k=c, j=d):\n        pass\n"
     "    case C():\n        pass\n"
     "    case [a as b] | (c as d):\n        pass\n"
     "    case _:\n        pass"),
    (12, False,
     "try:\n    pass\nexcept E as e:\n    pass\nexcept (A, B):\n    pass\nexcept:\n    pass\n"
     "else:\n    pass\nfinally:\n    pass"),
    (12, False, "try:\n    pass\nexcept* E:\n    pass\nexcept* F as f:\n    pass"),
    (12, False, "f'{x}'\nf'a{x!r:>{w}}b{y=}'\nf'{x!s}{y!a}{z:{a}.{b}}'\nf'{x}' 'y' f'{z!r}'"),
    (12, False,
     "@dec\nclass C[T](B, metaclass=M, **kw):\n    x: int\n    (y): int = 1\n    z.w: int\n    v[0]: int = 2"),
    (12, False, "class D: pass"),
    (12, False,
     "async def f():\n    async for a in b:\n        await c\n    else:\n        pass\n"
     "    async with d as e, f:\n        yield\n    yield from g\n    x = yield h\n"
     "    [x async for x in y]"),
    (12, False, "for a, b in c:\n    break\nelse:\n    continue"),
    (12, False, "while x:\n    pass\nelse:\n    pass\nif a:\n    pass\nelif b:\n    pass\nelse:\n    pass"),
    (12, False, "with a as (b, c), d:\n    pass\nwith (e as f, g as h[0]):\n    pass"),
    (12, False, "assert x\nassert x, 'm'"),
    (12, False, "global a, b\ndef f():\n    nonlocal x, y"),
    (12, False,
     "x += 1; x -= 1; x *= 1; x @= 1; x /= 1; x %= 1; x **= 1; x <<= 1; x >>= 1; "
     "x |= 1; x ^= 1; x &= 1; x //= 1"),
    (12, False, "a + b - c * d @ e / f % g ** h << i >> j | k ^ l & m // n"),
    (12, False, "not a and -b or +c and ~d or e"),
    (12, False, "(x := 1)\na if b else c\n{1, 2}\n[]\n()\n{}"),
    (12, False,
     "[x for x in y if x if z for w in x]\n{x for x in y}\n"
     "{k: v for k, v in d.items()}\n(x for x in y)"),
    (12, False, "a.b = d[e] = f, *g = [h] = 1\n*a, b = c"),
    (12, False, "type T = int\ntype A[T: (int, str), *Ts, **P] = list[T]"),
    (12, False, "x: int\n(x): int"),
    (12, False, "f(a)(b)[c].d\nx[a:b, c]"),
    (12, False, "if x:\n    # comment\n    y = ('\u00e9' +\n         2)\n"),
    (12, True, "x = 1  # type: int"),
    (12, True, "for a in b:  # type: int\n    pass\nwith a:  # type: int\n    pass"),
    (12, True, "def f(\n    a,  # type: int\n):\n    # type: (...) -> None\n    pass"),
    (12, True, "async def f():  # type: () -> None\n    async for a in b:  # type: int\n        pass\n"
               "    async with a:  # type: int\n        pass"),
    (12, False, "@d\ndef f(a=1, *, b=2) -> r: pass"),
    (12, False, "f(k=1, *a)\n{**m, 'k': v}\n[e for t in it if c]"),
    (12, False, "match s:\n    case {'k': p, **rest} if g:\n        pass"),
    (12, False, "from m import a as b\nglobal x"),
    (13, False, "type T[U: int = str] = list[U]"),
    (13, False, "type A[T = int, *Ts = (), **P = []] = T\ndef f[T: int = str](): pass"),
    (14, False, "t'{x}'\nt'a{x!r:>{w}}b{y=}'\nt'{x}' t'y'"),
]

# Fields that later Pythons added; older trees print them as absent.
FIELDS_314 = {
    "TypeVar": ("name", "bound", "default_value"),
    "ParamSpec": ("name", "default_value"),
    "TypeVarTuple": ("name", "default_value"),
}

CONSTANT_FIELDS = {("Constant", "value"), ("MatchSingleton", "value"), ("Interpolation", "str")}

# Records that the visitor walks inline, without a hook of their own.
NO_HOOK = {"Module", "keyword", "alias", "match_case", "comprehension"}

OPS = {
    "Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow", "LShift", "RShift", "BitOr",
    "BitXor", "BitAnd", "FloorDiv", "Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is",
    "IsNot", "In", "NotIn", "Invert", "Not", "UAdd", "USub", "And", "Or", "Load",
    "Store", "Del",
}


def c_string(text):
    """A C++ string literal of the UTF-8 bytes of `text` (or of bytes)."""
    data = text.encode("utf-8", "surrogatepass") if isinstance(text, str) else text
    out = []
    for b in data:
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C, 0x3F):
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def gen_constant(v):
    import math
    if v is None:
        return "KNone()"
    if v is True:
        return "KTrue()"
    if v is False:
        return "KFalse()"
    if v is ...:
        return "KEllipsis()"
    if isinstance(v, str):
        if all(0x20 <= ord(c) < 0x7F for c in v):
            return "KS(%s)" % c_string(v)
        return "KU({%s})" % ", ".join("0x%x" % ord(c) for c in v)
    if isinstance(v, bytes):
        return "KB(%s)" % c_string(v)
    if isinstance(v, int):
        return 'KI("%d")' % v
    if isinstance(v, float):
        return "KF(%s)" % ("INF" if math.isinf(v) else v.hex())
    if isinstance(v, complex):
        return "KC(%s)" % ("INF" if math.isinf(v.imag) else v.imag.hex())
    raise ValueError(repr(v))


def gen(node, field=None, owner=None):
    import ast
    if node is None:
        return "nullptr"
    if isinstance(node, list):
        return "{" + ", ".join(gen(x, field, owner) for x in node) + "}"
    if isinstance(node, ast.AST):
        cls = type(node).__name__
        if cls in OPS:
            return cls
        fields = FIELDS_314.get(cls, node._fields)
        args = [gen_constant(getattr(node, f)) if (cls, f) in CONSTANT_FIELDS
                else gen(getattr(node, f, None), f, cls) for f in fields]
        if cls == "Module":
            return "Module(%s)" % args[0]
        if node._attributes:
            args.append("L(%d, %d, %d, %d)" % (node.lineno, node.col_offset, node.end_lineno,
                                             node.end_col_offset))
        return "%s(%s)" % (cls, ", ".join(args))
    if isinstance(node, str):
        return c_string(node)
    if isinstance(node, int):
        return str(node)
    raise ValueError((owner, field, node))


def visits(tree):
    """The hooks a visitor sees, in order: CPython's generic walk over the
    fields, less the records without a hook; names carry their identifier."""
    import ast
    out = []

    class V(ast.NodeVisitor):
        def generic_visit(self, node):
            cls = type(node).__name__
            if cls not in NO_HOOK and cls not in OPS:
                if cls == "Name":
                    out.append("Name:" + node.id)
                elif cls == "arg":
                    out.append("arg:" + node.arg)
                else:
                    out.append(cls)
            super().generic_visit(node)

    V().visit(tree)
    return " ".join(out)


def oracle(minor, out_path):
    import ast
    rows = []
    for min_minor, type_comments, src in CASES:
        if min_minor != minor:
            continue
        tree = ast.parse(src, type_comments=type_comments)
        kw = {"show_empty": True} if sys.version_info >= (3, 13) else {}
        rows.append({
            "src": src,
            "build": gen(tree),
            "dump": ast.dump(tree, **kw),
            "positions": ast.dump(tree, include_attributes=True, **kw),
            "visits": visits(tree),
        })
    with open(out_path, "w") as f:
        json.dump(rows, f)


def pyenv_python(version):
    prefix = subprocess.check_output(["pyenv", "prefix", version], text=True).strip()
    return os.path.join(prefix, "bin", "python" + version.rsplit(".", 1)[0])


def raw_literal(text):
    for delim in ("", "~", "~~", "tw"):
        if ")" + delim + '"' not in text:
            return 'R"%s(%s)%s"' % (delim, text, delim)
    raise ValueError(text)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--oracle":
        oracle(int(sys.argv[2]), sys.argv[3])
        return
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    me = os.path.abspath(__file__)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for minor, cmd in ((12, [pyenv_python("3.12.1")]), (13, [pyenv_python("3.13.0")]),
                           (14, ["node", os.path.join(root, "tools/oracle/py314.mjs")])):
            out = os.path.join(tmp, "%d.json" % minor)
            subprocess.run(cmd + [me, "--oracle", str(minor), out], check=True)
            with open(out) as f:
                for r in json.load(f):
                    r["minor"] = minor
                    rows.append(r)
    lines = [
        "// Generated by tools/gen/gen_dump_cases.py from CPython 3.12.1, 3.13.0 and 3.14;",
        "// do not edit. Each row: the oracle's minor version, the source, a builder of",
        "// the tree CPython parses from it, CPython's dumps without and with positions, and",
        "// the hooks a visitor sees, in order.",
    ]
    for r in rows:
        lines.append("{%d, %s,\n [] { return %s; },\n %s,\n %s,\n %s}," % (
            r["minor"], raw_literal(r["src"]), r["build"], raw_literal(r["dump"]),
            raw_literal(r["positions"]), c_string(r["visits"])))
    with open(os.path.join(root, "tests/unit/front/tree/dump_cases.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %d cases" % len(rows))


if __name__ == "__main__":
    main()
