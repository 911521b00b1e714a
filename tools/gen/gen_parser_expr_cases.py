#!/usr/bin/env python3
"""Writes tests/data/parser_expr_cases.txt: CPython's parse of expression forms.

    python3 tools/gen/gen_parser_expr_cases.py

Each case is a small source text. It is parsed by CPython 3.12.1 and 3.13.0
(pyenv) and by 3.14 (pyodide, node tools/oracle/py314.mjs). The file holds,
per case, a line "case JSON" (the source as a JSON string) and then either
one line "* ANSWER" when the three versions agree, or one line per version,
"12 ANSWER", "13 ANSWER", "14 ANSWER". ANSWER is the `ast.dump` of the
module with positions, as 3.12 prints it (empty lists shown), or
"error: LINE:COL: MESSAGE" from the SyntaxError, or "error: exception:
TYPE: MESSAGE" from another exception of the parser.
"""

import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "parser_expr_cases.txt")

# One case per line; "\\n" inside a line stands for a line break.
CASES = r"""
# precedence and operators
a or b and c
a and b or c
a or b or c
not not a
not a in b
a not in b
a is not b
a < b <= c
a - b - c
2 ** 3 ** 2
-2 ** 2
2 ** -1
a + b * c
a | b & c ^ d
a << b >> c
a @ b // c % d / e
(a) + b
-(a)
~-+a
await x ** 2
-await x
x if y else z if w else v
lambda: x if y else z
(a) if b else c
1 <> 2
a not b
a if b
(a) if b
a if
a if b:
x = 1 if 2 else pass
lambda: 0
lambda x, /, y=1, *a, z, **k: 0
lambda x 0
# primaries
a.b.c
f(x)(y)[0].z
(a).b
a.match
a._
a.if
1 .real
await a.b(c)
# star, yield, named
1,
1, 2,
*a, b
x = *a, b
x = *a if b else c,
(yield)
(yield x)
def f(): yield 1, 2
def f(): yield from a
def f(): x = yield *a, b
def f(): yield from a, b
(x := 1)
(match := 1)
(_ := 1)
(x.y := 1)
f(x := 1)
(x := 1, 2)
[x := 1, 2]
# atoms and displays
()
(a,)
(*a,)
(*a)
(*a or b)
(**a)
(x for x in y)
(*x for x in y)
[]
[a, b,]
[x for x in y]
[*a for a in b]
[a, b for a in c]
[a, for a in c]
{}
{**a, 'b': 1}
{1: 2, **c}
{a: b for a in c}
{**a for x in y}
{1, 2}
{*a}
{x := 1}
{x for x in y}
{*x for x in y}
{a, b for a in c}
{x := 1: 2}
{(x := 1): 2}
{1: 2, x := 3: 4}
{1: 2, 3}
{1}
{*a: 1}
{1: *a}
{1:}
{1: 2, 3:}
{1: 2, 3: *a}
...
None
True
False
if
x = 0777
x = 1_000
x = 0x1f
x = 1e10
x = 1j
# calls
f()
f(a,)
f(,)
f(a, *b, c, d=1, *e, **f, g=2)
f(**a, *b)
f(a=1, b)
f(**k, b)
f(a=1, b, **k, c)
f(a=1, b;
f(x for x in y)
f(x for x in y, 1)
f(1, x for x in y)
f(a=1, x for x in y)
f(a.b=1)
f(True=1)
f(None=1)
f((a)=1)
f(match=1)
f(_=1)
f(a, b=1 for b in c)
f(a=)
f(**a=1)
f(a b)
f(*a if b else c)
print(*a or b)
class A(x for x in y): pass
# subscripts
a[1]
a[1,]
a[1, 2]
a[:]
a[::]
a[1:2:3]
a[:2]
a[::3]
a[1:2, ::3]
a[*b]
a[*b,]
a[1, *b]
a[*b if c else d]
a[x := 1]
a[x := 1:2]
a[:*b]
a[1:yield]
a[lambda: 0]
a[:lambda: 0]
a[]
a[,]
a[b=1]
a[x for x in y]
# parameters
def f(): pass
def f(a, b=1, /, c=2, *d, e, f=3, **g): pass
def f(a=1, /, b): pass
def f(a=1, *, b): pass
def f(*, a=1, b): pass
def f(*): pass
def f(*,): pass
def f(*, **k): pass
lambda *: 0
def f(**k, a): pass
def f(**k, **j): pass
def f(**k, *a): pass
def f(**k, /): pass
def f(/): pass
def f(/, a): pass
def f(a, /, b, /): pass
def f(*a, *b): pass
def f(*a, *): pass
def f(*, a, /): pass
def f(a, / *): pass
def f(a, (b)): pass
def f((a, b)): pass
def f(*args: *Ts): pass
def f(a: *Ts): pass
def f(a, *b=1): pass
def f(**k=1): pass
def f(a:int=1): pass
def f(a=): pass
def f(a, *, b=): pass
lambda /: 0
lambda a, /, b, /: 0
lambda *a, *b: 0
lambda **k, *a: 0
lambda **k, /: 0
lambda a=1, b: 0
lambda (a): 0
lambda a, *b=1: 0
# comprehensions
[x for x in y]
[x async for x in y]
[x for x in y async for z in w]
[x for x in y if a if b]
[x for x in y if a or b]
[x for x, in y]
[x for x, y in z]
[x for *a, b in c]
[x for f() in y]
[x for 1 in y]
[x for x y]
[x for a + 1 in y]
[x for x in a if b else c]
[x for x in lambda: y]
[x for x in *a]
(x async y)
# targets
a, [b, *c] = d
a.b[0] = 1
(a, f()) = 1
del (a, 1)
del ...
None = 1
'a' = 1
x if y else z = 1
-x = 1
a[1:2] = 3
for x, in y: pass
for x, y, in z: pass
for *a, b in c: pass
for x.y in z: pass
for x[0] in z: pass
for f() in z: pass
for 1 in z: pass
for (yield) in z: pass
with a as (b, c): pass
with a as b.c: pass
for a, 'b' in c: pass
for x y: pass
for x + 1 in y: pass
for a.b() if y: pass
del (a, *b)
del [a, *b]
del *a,
del a, b
del (a), [b]
f() = 1
(a, *b) = c
[*a] = b
*a = b
*a, = b
a, *b, *c = d
# strings
u"a" "b"
"a" u"b"
U"a"
b"a" b"b"
"a" b"b"
f"x" b"y"
b"\x4g"
b"\777"
b"\q"
b"\xe9"
b"caf\u00e9"
"\N{EM DASH}"
f"{x=}"
f"{x=:>4}"
f"{x = !s}"
f"{}"
f"{!r}"
f"{=}"
f"{x!}"
f"{x!z}"
f"{x! r}"
f"{x:}"
f"{x:>{w}}"
f"a}}"
f"\N{EM DASH}}}"
f"{yield}"
f"{*a, b}"
f"{x!r:>10}"
f"{x:{y}.{z}f}"
f"{lambda x: 1}"
f"{a b}"
f"{x:{y:{z}}}"
f"a" "b" f"c{d}"
f"{'a'}" 'b'
rf"\n{x}"
f"{x}" "\n"
f"{x" 
f"{x!r"
f"{x:"
f"{1,}"
f"{"a"}"
f"{x!r=}"
f'{3!g'
f"{x:{y:{z:{w}}}}"
f"{+ lambda:None}"
f"{1 +}"
f"{**a}"
# self-documenting fields: escapes, and `#` in strings and comments
x = f'{" \" # x \" "=}'
x = f'{" \" "=}'
x = rf'{" \" "=}'
x = f'{"\x41"=}'
x = f'{"\N{EM DASH}"=}'
x = f'{"a#b" =}'
x = f"{'a#b' + y # c\n=}"
x = f'''{x # c " \n+ "#" =}'''
x = f'''{f'{y # c\n}' + " \" # q \" " =}'''
x = f'''{" \" # x \" " # c\n=}'''
x = f'''{x + "\\n" =}'''
x = f'{r"\N"=}'
t'{" \" # x \" "}'
t'''{" \" # q " # c\n}'''
# fields in format specifiers two deep
f'{x:{y:{z:}}}'
f'{x:{y:{z!r:>3}}}'
f'{x:a{y:{z:hy}}b}'
t'{x:{y:{z:}}}'
f'{x:{y:{z:é{w}}}}'
# braces after a field nested in a specifier: from 3.13 on "{{" is a literal
# brace there and "}" ends the specifier
x = f'{x:{y}{{}'
x = f'{x:{y}{{}} }'
x = f'{x:{y}{{}}}'
x = f'{x:{y}}}}'
# specifier text: escapes are decoded in a raw f-string before 3.14 (a tab),
# a bad escape there is a UnicodeDecodeError (a bad one outside a specifier
# is a SyntaxError at the closing quote), a named escape splits the text
# (3.13 on: one bare Constant), and no empty stretch stands between a named
# escape and a field
x = rf'{x:\t}'
x = rf'{x:\x4}'
x = f'{x:\N{bogus}}'
x = f'\x4{x}'
x = f'{x:\N{BULLET} }'
x = f'{x=:\N{BULLET} }'
x = f'{x:\N{BULLET}{y}}'
# a field-level "!=" ends the self-documenting text before 3.14, and in
# 3.14 when a specifier follows
x = f'{x!=y=}'
x = f'{x!=y=:>3}'
x = f'{x!=y=!r:>3}'
x = f'{(x!=y)=:}'
# a starred TypeVarTuple default
def f[*Ts = *tuple[int, ...]](): pass
# a star after an opening bracket whose operand is no bitwise-or
[*lambda: 1]
(*lambda: 1)
{*not x}
[*]
[*, 1]
# a default after a starred annotation of *args
def f(*args: *b = (1,)): pass
def f(*args: b = (1,)): pass
t"{x}"
t"a" "b"
"a" t"b"
t"a" t"b" "c"
t"{x = }"
t"{x!r:>{w}}"
t"{}"
t"{x! r}"
# nesting within brackets
f(*)
[*]
f(**x, *)
3 + not 3
- not 3
A[*(1:2)]
f(*args=[0])
# hints inside later dict keys
{1: 2, (3 3): 4}
{1: 2, f(3 3): 4}
{1: 2, 3 if 4 5: 6}
{1: 2, a[3 3]: 4}
{1: 2, -(3 3): 4}
{1: 2, [3, 3 3]: 4}
{1: 2, (x = 3): 4}
{f(3 3): 4}
# probes of the second pass
f(a=1, help'text')
eq(m".x"[], 1)
f(m[(),] 12.5)
[x for (k v) in y]
[1 for (l[0] l) in y]
x = a if b 0 else c
x = a if b else
f(x for x in y, )
# implicit concatenation: the first plain piece decides the kind, even when
# empty; an f-string stretch that is only a line continuation is dropped
u'' f'a{x}'
R'' u'a' f'{x}'
f'{x}' u'' 'a' f'{y}'
F'a{{\\n{x}'
F'a}}\\n{x}'
F'a\\nb{x}'
# 3.14's newer hints
x = 'a' + b 'c'
f('a' b 'c')
x = 'a' 'b' c 'd'
x = 'a' f'b' c 'd'
x = f'a' b 'c'
x = pass if y else z
f(pass if y else 1)
x = t'{lambda: 1}'
x = 'a' + f(a b)
f('a' + g(a b))
x = b + f(a b)
# from 3.14 on, `from __future__ import barry_as_FLUFL` anywhere in the file
# switches the parser after it: "<>" is the inequality and "!=" an error at
# the last token read (in the second pass too, when the import came before
# the first pass failed); a relative module or another name does not
from __future__ import barry_as_FLUFL\nx = 1 <> 2
from __future__ import barry_as_FLUFL\nx = 1 != 2
'''doc'''\nfrom __future__ import barry_as_FLUFL\nx = 1 <> 2
from __future__ import annotations, barry_as_FLUFL\nx = a <> b <> c
from __future__ import (barry_as_FLUFL as b)\nx = not a <> b
from __future__ import barry_as_FLUFL\nx = f'{1 <> 2}' + f'{a<>b=}'
from __future__ import barry_as_FLUFL\nx = f'{a!=b}'
from __future__ import barry_as_FLUFL\nmatch x:\n    case 1 if a <> b:\n        pass
import os\nfrom __future__ import barry_as_FLUFL\nx = 1 <> 2
def f():\n    from __future__ import barry_as_FLUFL\nx = 1 <> 2
if x:\n    from __future__ import barry_as_FLUFL\nelse:\n    y = 1 != 2
from future import barry_as_FLUFL\nx = 1 <> 2
from .__future__ import barry_as_FLUFL\nx = 1 <> 2
from __future__ import nested_scopes\nx = 1 <> 2
x = 1 <> 2\nfrom __future__ import barry_as_FLUFL
x = 1 != 2\nfrom __future__ import barry_as_FLUFL\n1 +
x = 1 <> 2\nfrom __future__ import barry_as_FLUFL\n1 +
x = 1 != 2\nfrom __future__ import barry_as_FLUFL x
from __future__ import barry_as_FLUFL\nx = a <>
from __future__ import barry_as_FLUFL\nf(a, b, c != d)
from __future__ import barry_as_FLUFL\nx = [a for a in b if a != 1]
from __future__ import barry_as_FLUFL\ndel a != b
from __future__ import barry_as_FLUFL\nx = (a != b
# a del statement that goes on after its targets: the second pass reads it
# as star_expressions and names the first target that cannot be deleted
del a == b
del a, f() == 1
del f() g
del x, y z
"""


ORACLE = r'''
import ast, json, sys, warnings
warnings.simplefilter("ignore")
kw = {"show_empty": True} if sys.version_info >= (3, 13) else {}
out = []
for src in json.load(open(sys.argv[1], encoding="utf-8")):
    try:
        tree = ast.parse(src)
        out.append(ast.dump(tree, include_attributes=True, **kw))
    except SyntaxError as e:
        out.append("error: %s:%s: %s" % (e.lineno or 0, e.offset or 0, e.msg))
    except (MemoryError, RecursionError) as e:
        out.append("error: 0:0: %s" % e)
    except Exception as e:  # UnicodeDecodeError, ValueError: refusals without a position
        out.append("error: exception: %s: %s" % (type(e).__name__, e))
json.dump(out, open(sys.argv[2], "w", encoding="utf-8"))
'''


def pyenv_python(version):
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    return os.path.join(prefix, "bin", "python" + version.rsplit(".", 1)[0])


def run(cmd, sources, tmp):
    src = os.path.join(tmp, "in.json")
    dst = os.path.join(tmp, "out.json")
    script = os.path.join(tmp, "oracle.py")
    json.dump(sources, open(src, "w", encoding="utf-8"))
    open(script, "w").write(ORACLE)
    subprocess.run(cmd + [script, src, dst], check=True)
    return json.load(open(dst, encoding="utf-8"))


def main():
    sources = []
    for line in CASES.splitlines():
        if not line.strip() or line.startswith("# "):
            continue
        sources.append(line.replace("\\n", "\n"))
    with tempfile.TemporaryDirectory() as tmp:
        answers = {
            12: run([pyenv_python("3.12.1")], sources, tmp),
            13: run([pyenv_python("3.13.0")], sources, tmp),
            14: run(["node", "--stack-size=8000", os.path.join(ROOT, "tools", "oracle", "py314.mjs")], sources, tmp),
        }
    with open(OUT, "w", encoding="utf-8") as f:
        for i, src in enumerate(sources):
            f.write("case %s\n" % json.dumps(src))
            a12, a13, a14 = answers[12][i], answers[13][i], answers[14][i]
            if a12 == a13 == a14:
                f.write("* %s\n" % a12)
            else:
                f.write("12 %s\n13 %s\n14 %s\n" % (a12, a13, a14))
    print("wrote %d cases to %s" % (len(sources), OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
