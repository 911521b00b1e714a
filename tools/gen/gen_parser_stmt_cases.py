#!/usr/bin/env python3
"""Generates tests/unit/front/grammar/parser_stmt_cases.inc: statement, match and error
cases of the parser with CPython's answers.

    python3 tools/gen/gen_parser_stmt_cases.py

Each case is parsed by CPython 3.12.1, 3.13.0 (pyenv) and 3.14 (pyodide);
the expected answer is ast.dump(tree, include_attributes=True) (show_empty
for 3.13 and later) or "error: LINE:COL: MESSAGE" from the SyntaxError.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

CASES = [
    # Statement dispatch, blocks and positions.
    "x = 1\n",
    "x = 1",
    "a = b = c\n",
    "x = 1; y = 2;\n",
    "x = 1;;\n",
    ";\n",
    "  x = 1\n",
    "@dec\nclass C: pass\n",
    "@a.b(1)\n@c\nasync def f(): pass\n",
    "@dec\nx = 1\n",
    "@dec x\n",
    "async x\n",
    "async with a as b, c: pass\n",
    "async for x in y:\n    pass\nelse:\n    z\n",
    "match = 1\nmatch.x = 2\nmatch[0] = 3\nmatch(x)\n",
    "type X = int\ntype Y[T] = list[T]\ntype = 5\ntype(x)\n",
    "if x:\npass\n",
    "if x:\n",
    "if a:\n    if b:\nx\n",
    "if a:\n    pass\n  x\n",
    "if a: pass\nelif b: pass\nelse: pass\n",
    "if a:\n    pass\nelse:\n    pass\nelif b:\n    pass\n",
    "if x := f(): pass\n",
    "if a\n    pass\n",
    "if a b:\n    pass\n",
    "while a: pass\nelse: pass\n",
    "while a: pass\nelse pass\n",
    "for x in y: pass\nelse: pass\n",
    "for x y: pass\n",
    "for f() in y: pass\n",
    "for x in y z: pass\n",
    "with (a, b): pass\n",
    "with (a, b) as c: pass\n",
    "with (a as b, c as d,): pass\n",
    "with (a): pass\n",
    "with a, b as c: pass\n",
    "with a,: pass\n",
    "with a as 1: pass\n",
    "with a as f(): pass\n",
    "with open(x) as f\n    pass\n",
    # Definitions.
    "def f(): pass\n",
    "def f -> int: pass\n",
    "def f() -> : pass\n",
    "def f() pass\n",
    "def match(case): pass\n",
    "def if(): pass\n",
    "def f():\nreturn 1\n",
    "class A: pass\nclass B(C, metaclass=M, **kw): pass\nclass D() : pass\n",
    "class A\n    pass\n",
    "class A B:\n    pass\n",
    "class A(x for x in y): pass\n",
    "class A((x for x in y)): pass\n",
    "class A(*x for x in y): pass\n",
    "class A:\npass\n",
    # Type parameters.
    "def f[T, *Ts, **P](): pass\n",
    "class A[T: int, U: (str, bytes)]: pass\n",
    "def f[T,](): pass\n",
    "def f[](): pass\n",
    "class A[](): pass\n",
    "type A[] = int\n",
    "def f[*Ts: int](): pass\n",
    "def f[*Ts: (int, str)](): pass\n",
    "def f[**P: int](): pass\n",
    "type A[T = int] = list[T]\n",
    "def f[*Ts = *tuple[int]](): pass\n",
    "def f[**P = [int]](): pass\n",
    "def f[T = int, U](): pass\n",
    "type match = int\n",
    "type X\n",
    # Try statements.
    "try:\n    pass\nexcept:\n    pass\n",
    "try:\n    pass\nfinally:\n    pass\n",
    "try:\n    pass\nx = 1\n",
    "try:\n    pass\nelse:\n    pass\n",
    "if a:\n    try:\n        pass\nx = 1\n",
    "try:\n    pass\nexcept* E:\n    pass\n",
    "try:\n    pass\nexcept*:\n    pass\n",
    "try:\n    pass\nexcept E:\n    pass\nexcept* F:\n    pass\n",
    "try:\n    pass\nexcept* E:\n    pass\nexcept F:\n    pass\n",
    "try:\n    pass\nexcept A, B:\n    pass\n",
    "try:\n    pass\nexcept A, B as e:\n    pass\n",
    "try:\n    pass\nexcept A, B,:\n    pass\n",
    "try:\n    pass\nexcept (A, B) as e:\n    pass\n",
    "try:\n    pass\nexcept E as e.x:\n    pass\n",
    "try:\n    pass\nexcept* E as (a, b):\n    pass\n",
    "try:\n    pass\nexcept E as e\n    pass\n",
    "try:\n    pass\nexcept E as match:\n    pass\n",
    "try\n    pass\n",
    "try:\n    pass\nfinally\n    pass\n",
    "try:\n    pass\nexcept E:\n    pass\nelse:\n    pass\nelif x:\n    pass\n",
    # Simple statements.
    "a = yield b\n",
    "x = *a, *b\n",
    "return\nreturn *a, b\n",
    "return yield x\n",
    "raise\nraise E from C\n",
    "raise from C\n",
    "del a,\ndel a, b\ndel (a, b), [c], d.e, f[g]\n",
    "del a + b\n",
    "del f()\n",
    "a: int\n(a): int\na.b: int = 1\n",
    "a, b: int\n",
    "[a]: int\n",
    "*a: int\n",
    "f(): int\n",
    "(a).b: int\n",
    "((a))[0]: int = 1\n",
    "(a), b: int\n",
    "((a)), b: int\n",
    "(f(a)).b: int\n(a.b): int\n((a).b): int\n",
    "a, b:\n",
    "f() += 1\n",
    "x @= y\nx //= y\nx **= 2\n",
    "global a, b\nnonlocal c\n",
    "global a,\n",
    "assert x, 'msg'\n",
    "pass # c\n",
    "f() = 1\n",
    "x.y = 1\n",
    "print 'x'\n",
    "exec 'x'\n",
    "f(a b)\n",
    "a b\n",
    "f(a, b c)\n",
    "[print x]\n",
    "f(match x)\n",
    "if x = 1:\n    pass\n",
    "if x.y = 1:\n    pass\n",
    "if f() := 1:\n    pass\n",
    "if x = y = 1:\n    pass\n",
    "x = 1 if y else pass\n",
    # Imports.
    "import a.b.c as d, e\n",
    "import a.\n",
    "import a.if\n",
    "import a,\n",
    "import a.b as c.d\n",
    "from a import b as c.d\n",
    "from . import x\nfrom ...a import x\nfrom .. . import x\nfrom .... import x\n",
    "from import x\n",
    "from a b\n",
    "from a import *\n",
    "from a import (*)\n",
    "from a import *, b\n",
    "from a import (b, c,)\n",
    "from a import b, c,\n",
    "from a import ()\n",
    "from a import match as case\n",
    # Match statements and patterns.
    "match x:\n    case 1:\n        pass\n    case _:\n        pass\n",
    "match x: pass\n",
    "match a, b:\n    case 1, 2 if x: pass\n    case a,: pass\n",
    "match *a, b:\n    case [*_, last]: pass\n",
    "match x:\npass\n",
    "match x:\n    x = 1\n",
    "match x:\n    case 1\n        pass\n",
    "match x:\n    case 1:\n    pass\n",
    "match x:\n    case 1 | 2 as y: pass\n    case x as _: pass\n",
    "match x:\n    case x as 1: pass\n",
    "match x:\n    case a.b.c: pass\n    case a.b(): pass\n    case P(1, y=2): pass\n",
    "match x:\n    case P(y=2, 1): pass\n",
    "match x:\n    case (x): pass\n    case (x,): pass\n    case [x]: pass\n    case (): pass\n    case []: pass\n",
    "match x:\n    case *rest: pass\n",
    "match x:\n    case *rest,: pass\n",
    "match x:\n    case (*x): pass\n",
    "match x:\n    case -1: pass\n    case 1 + 2j: pass\n    case -1.5 - 3j: pass\n",
    "match x:\n    case -x: pass\n",
    "match x:\n    case 1 + 2: pass\n",
    "match x:\n    case 1 - -2j: pass\n",
    "match x:\n    case 1j + 2j: pass\n",
    "match x:\n    case -1j - 2: pass\n",
    "match x:\n    case {\"a\": 1, **rest}: pass\n    case {**r}: pass\n    case {}: pass\n",
    "match x:\n    case {**a, \"k\": 1}: pass\n",
    "match x:\n    case {\"k\": 1, **_}: pass\n",
    "match x:\n    case {\"k\": 1, **a, **b}: pass\n",
    "match x:\n    case {k: 1}: pass\n",
    "match x:\n    case {1: y, \"a\" \"b\": z, -2: w, 1+2j: v, a.b: q, None: n}: pass\n",
    "match x:\n    case f\"x{y}\": pass\n",
    "match x:\n    case None | True | False: pass\n",
    "match x:\n    case _.x: pass\n",
    "match x:\n    case a.b(c=1, d=[1,2]) | [1, *_] | (1 | 2) as z if z > 1: pass\n",
    "match x:\n    case 1 if y = 2: pass\n",
    "match -x\n",
    "match x:\n    case 1: pass\nx = 1\n",
    # Tokenizer errors weighed against parser errors.
    "x = 1\ny = $\n",
    "foo(1,\n",
    "x = (1,\ny = 2 2\n",
    "x = 1 1\ny = (\n",
    "if x:\n    a\n  b\n",
    "x = 1 1\nif y:\n    a\n  b\n",
    "x = 'abc\n",
    "a\rb = = 1\n",
    "\u00e9 = = 1\n",
    "if a:\n    if b:",
    "if a:\n    if b:\n        ",
    "x = (\n    'a\\n'\n      File \"f\", line 1\\n'\n)\n",
    "x = (1,\n  2 3 \\ 4)\n",
    "f'{;'\n",
    "f'{1=}{;'\n",
    # Hints on the way through a failing statement.
    "failures, tests tests = f(x)\n",
    "a, b c, d = 1\n",
    "with (a b): pass\n",
    "with x as (a b): pass\n",
    "f(True 'x')\n",
    "f(a f'x')\n",
    "f(ca x)\n",
    "f(t x)\n",
    "(yield i) = 2\n",
    "x = y = yield = 1\n",
    "(()): int\n",
    "del *x\n",
    "del (a, *b)\n",
    "for a, b() in c: pass\n",
    "import a from b\n",
    "import a.b, c from d as e\n",
    "import\n",
    "from a import\n",
    "try:\n    pass\nexcept\n    pass\n",
    "with (a as b)\n    pass\n",
    "match x:\n case e(e=v,v,",
]


def oracle_script():
    return r'''
import ast, json, sys
cases = json.load(open(sys.argv[1]))
kw = {"show_empty": True} if sys.version_info >= (3, 13) else {}
out = []
for src in cases:
    try:
        tree = ast.parse(src)
        out.append(ast.dump(tree, include_attributes=True, **kw))
    except SyntaxError as e:
        out.append("error: %s:%s: %s" % (e.lineno, e.offset, e.msg))
json.dump(out, open(sys.argv[2], "w"))
'''


def run(minor, tmp):
    cases = os.path.join(tmp, "cases.json")
    script = os.path.join(tmp, "oracle.py")
    result = os.path.join(tmp, "result-%d.json" % minor)
    if minor in (12, 13):
        version = {12: "3.12.1", 13: "3.13.0"}[minor]
        prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
        cmd = [os.path.join(prefix, "bin", "python3.%d" % minor)]
    else:
        cmd = ["node", os.path.join(ROOT, "tools", "oracle", "py314.mjs")]
    subprocess.run(cmd + [script, cases, result], check=True)
    return json.load(open(result))


def c_string(s):
    out = '"'
    for ch in s.encode("utf-8"):
        c = chr(ch)
        if c == '"' or c == "\\":
            out += "\\" + c
        elif c == "\n":
            out += "\\n"
        elif c == "\r":
            out += "\\r"
        elif 32 <= ch < 127:
            out += c
        else:
            out += '\\x%02x""' % ch
    return out + '"'


def main():
    tmp = os.path.join(ROOT, "build", "gen-parser-cases")
    os.makedirs(tmp, exist_ok=True)
    json.dump(CASES, open(os.path.join(tmp, "cases.json"), "w"))
    open(os.path.join(tmp, "oracle.py"), "w").write(oracle_script())
    lines = ["// Generated by tools/gen/gen_parser_stmt_cases.py from CPython 3.12.1, 3.13.0 and 3.14; do not edit.",
             "// {minor, source, expected}"]
    for minor in (12, 13, 14):
        answers = run(minor, tmp)
        for src, ans in zip(CASES, answers):
            lines.append("{%d, %s, %s}," % (minor, c_string(src), c_string(ans)))
    out = os.path.join(ROOT, "tests", "unit", "front", "grammar", "parser_stmt_cases.inc")
    open(out, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
