#!/usr/bin/env python3
"""Writes tests/data/compile_cases.txt: compile-time cases with CPython's answers.

    gen_compile_cases.py            # asks CPython 3.12.1, 3.13.0 and 3.14 (pyodide)
    gen_compile_cases.py --answer   # (internal) answers the cases under this interpreter

For every case the table holds, per grammar version, the verdict of compile()
("ok" or "error: LINE:COL: MESSAGE") and the symbol table as `twfront symtable`
prints it. The C++ test compile_cases_test.cc replays the table.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
OUT = os.path.join(ROOT, "tests", "data", "compile_cases.txt")


def nest(n, head, leaf="pass"):
    lines, ind = [], ""
    for _ in range(n):
        lines.append(ind + head)
        ind += " "
    return "\n".join(lines) + "\n" + ind + leaf + "\n"


def inside(header, body, after=""):
    """`body` as the body of the block that `header` opens, then `after`."""
    return header + "\n" + "".join(" " + line + "\n" for line in body.splitlines()) + after


CASES = [
    # future imports
    "from __future__ import braces\n",
    "from __future__ import (annotations,\n  spam)\n",
    '"doc"\nfrom __future__ import annotations\n',
    "import os\nfrom __future__ import annotations\n",
    "import os; from __future__ import annotations\n",
    "from __future__ import annotations; from __future__ import division\n",
    "def f():\n  from __future__ import annotations\n",
    "from __future__ import annotations as a\nclass C:\n  x: int\n  def f(self, a: T) -> R: pass\n",
    # return, yield, await
    "return 1\n",
    "class C:\n  return\n",
    "async def f():\n  yield 1\n  return 2\n",
    "async def f():\n  yield 1\n  return\n",
    "def g():\n  async def f(x=[(yield)]): return 1\n",
    "async def f(x=[(yield)]): return 1\n",
    "def g():\n  async def f():\n    lambda x=(yield): 0\n    return 1\n",
    "yield 1\n", "x = yield from y\n", "class C:\n  yield from y\n",
    "class C:\n  x = yield\n",
    "async def f():\n  yield from g()\n",
    "await x\n",
    "def f():\n  await x\n",
    "lambda: await x\n",
    "lambda: (yield)\n",
    "def f():\n  x: await y\n",
    "x: (yield)\n",
    # loops
    "for x in y:\n  pass\nelse:\n  break\n",
    "while True:\n  def g():\n    break\n",
    "continue\n",
    "for x in y:\n  try: pass\n  except* E:\n    break\n",
    "try: pass\nexcept* E:\n  for x in y: break\n",
    "def f():\n  try: pass\n  except* E:\n    for x in y: return\n",
    "def f():\n  try: pass\n  except* E:\n    return 1\n",
    "def f():\n  async for x in y: pass\n",
    "async with a: pass\n",
    "class C:\n  async with a: pass\n",
    "async def f():\n  async with a, b as c: pass\n  async for x in y: pass\n",
    # try
    "try: pass\nexcept: pass\nexcept ValueError: pass\n",
    "try: pass\nexcept E as __debug__: pass\n",
    "try: pass\nexcept: pass\nexcept E: pass\nelse: return\n",
    # __debug__
    "__debug__ = 1\n", "del __debug__\n", "(__debug__ := 1)\n", "__debug__ += 1\n", "for __debug__ in x: pass\n",
    "def f(__debug__): pass\n", "def f(*, __debug__): pass\n", "def f(**__debug__): pass\n", "lambda __debug__: 1\n",
    "f(__debug__=1)\n", "class C(__debug__=1): pass\n", "import x as __debug__\n", "import __debug__.x\n",
    "from x import __debug__\n", "x.__debug__ = 1\n", "del x.__debug__\n", "x.__debug__ += 1\n",
    "for x.__debug__ in y: pass\n", "with a as b.__debug__: pass\n", "[1 for x.__debug__ in y]\n",
    "x.__debug__: int = 1\n", "a, x.__debug__ = 1, 2\n", "x = (a.\n  __debug__) = 1\n",
    "match x:\n  case C(__debug__=1): pass\n", "match x:\n  case {**__debug__}: pass\n",
    "match x:\n  case [*__debug__]: pass\n", "match x:\n  case __debug__: pass\n",
    "type __debug__ = int\n", "def f[__debug__](): pass\n", "class C[*__debug__]: pass\n",
    "def f[**__debug__](): pass\n", "def __debug__(): pass\n", "class __debug__: pass\n",
    "(yield).__debug__ = 1\n", "print(__debug__)\n",
    # calls and starred
    "f(a=1, a=2)\n", "f(**a, **b)\n", "f(a=1, b=2, **c, a=3)\n", "class C(a=1, a=2): pass\n",
    "def f[T: g(a=1, a=2)](): pass\n", "print(*a)\n", "a = [*b]\n", "*a, b = c\n", "*a, *b = c\n",
    "[a, *b, *c] = d\n", "def f(*args: *Ts): pass\n", "a[*b] = 1\n",
    ", ".join("a%d" % i for i in range(256)) + ", *b = x\n",
    "*a, " + ", ".join("a%d" % i for i in range(300)) + " = x\n",
    # comprehensions
    "def f():\n  [await x for x in y]\n", "def f():\n  (await x for x in y)\n",
    "async def f():\n  [x async for x in y]\n", "def f():\n  [x for x in await y]\n",
    "def f():\n  [x async for x in y]\n", "async def f():\n  [[x async for x in y] for z in w]\n",
    "def f():\n  {k: v async for k, v in y}\n", "[x async for x in y]\n",
    "[y := 1 for x in range(3)]\n", "def f():\n  [y := x for x in range(3)]\n",
    "[x := 0 for x in range(3)]\n", "[i for i in range(3) if (j := i) for j in range(2)]\n",
    "[x for x in (y := range(3))]\n", "[x for x in (lambda: (y := 1))()]\n",
    "class C:\n  [(y := 1) for _ in range(2)]\n", "(x for x in y if (yield))\n",
    "[(yield) for x in y]\n", "{(yield) for x in y}\n", "{(yield): 1 for x in y}\n",
    "def f():\n  x = 1\n  return [x for _ in y]\n", "class C:\n  x = 1\n  y = [x for _ in z]\n",
    "class C:\n  def f(self):\n    return [super() for _ in y]\n",
    "def f():\n  global g\n  [g := 1 for _ in y]\n",
    # scopes
    "nonlocal x\n", "def f():\n  nonlocal x\n", "def f():\n  x = 1\n  def g():\n    global x\n    nonlocal x\n",
    "def f[T]():\n  nonlocal T\n", "def f():\n  x = 1\n  global x\n", "def f(x):\n  global x\n",
    "def f():\n  print(x)\n  nonlocal x\n", "def f():\n  x: int\n  global x\n",
    "def f():\n  global x\n  x: int = 1\n", "global x\nx: int = 1\n",
    "def f():\n  from m import *\n", "class C:\n  from m import *\n", "def f(a, a): pass\n",
    "class C:\n  def f(__a, __a): pass\n", "def f[T, T](): pass\n",
    "def f():\n  x = 1\n  def g():\n    return x\n",
    "class C:\n  x = 1\n  def m(self):\n    return x\n", "class C:\n  def m(self):\n    return __class__\n",
    "class C:\n  __y = 1\n  def f(self):\n    self.__x = 1\n    __init__ = __z__ = 2\n",
    "class C[T]:\n  pass\n__x = 1\n", "class __:\n  __x = 1\n",
    "try:\n  pass\nexcept E as e:\n  pass\nelse:\n  y = 1\n",
    "x: int\nclass C:\n  a: int\n  if t:\n    b: int\n",
    "def f():\n  x = 1\n  class C:\n    y = x\n    def g(self):\n      return x\n",
    "class C:\n  def f(self):\n    super()\n  g = lambda: super()\n",
    "def f():\n  a = 1\n  def g():\n    nonlocal a\n    a = 2\n",
    "def f():\n  def g():\n    global h\n    def h2():\n      return h\n",
    # type parameters
    "def f[T: (yield)](): pass\n", "def f[T: (x := 1, int)](): pass\n", "def f[T = (yield)](): pass\n",
    "def f[*Ts = (await x)](): pass\n", "def f[**P = (x := 1)](): pass\n",
    "type A = (yield)\n", "type A[T] = (x := 1)\n", "def f[T](x=(yield)): pass\n",
    "def g():\n  def f[T](x=(yield)): pass\n", "class C[__classdict__]: pass\n",
    "class C[T](Base[T], metaclass=M): pass\n", "class C[__T](__B): pass\n",
    "class C:\n  def f[T](self, x: T) -> T: pass\n  type A[U] = list[U]\n",
    "class C:\n  class D[T: (lambda: 1)]: pass\n", "class C:\n  type A = [x for x in y]\n",
    "class C:\n  def f[T](x: [y for y in z]): pass\n", "def f[T]():\n  def g[T](): pass\n",
    "def f[T: [y := 1 for _ in z]](): pass\n", "type A = [y := 1 for _ in z]\n",
    "class C[T: [y := 1 for _ in z]]: pass\n", "def f[T](x: [y := 1 for _ in z]): pass\n",
    "x: (y := 1)\n", "def f(x: (y := 1)): pass\n", "def f() -> (await y): pass\n",
    "class A[T]:\n  def m(self):\n    return T\n",
    "def f():\n  class C[T]:\n    x = T\n",
    # match
    "match x:\n  case y:\n    pass\n  case 1:\n    pass\n",
    "match x:\n  case _:\n    pass\n  case 1:\n    pass\n",
    "match x:\n  case y if y:\n    pass\n  case 1:\n    pass\n",
    "match x:\n  case [a, a]:\n    pass\n", "match x:\n  case [a] | [b]:\n    pass\n",
    "match x:\n  case [a, b] | [b, a]:\n    pass\n", "match x:\n  case [a, (b | b)]:\n    pass\n",
    "match x:\n  case a | b:\n    pass\n", "match x:\n  case (1 | _):\n    pass\n  case 2:\n    pass\n",
    "match x:\n  case {1: x, 1: y}:\n    pass\n", "match x:\n  case {1: x, 1.0: y}:\n    pass\n",
    "match x:\n  case {'a': x, 'a': y}:\n    pass\n", "match x:\n  case {-1: x, 2+3j: y, a.b: z}:\n    pass\n",
    "match x:\n  case {1: x, True: y}:\n    pass\n", "match x:\n  case {0.0: x, -0.0: y}:\n    pass\n",
    "match x:\n  case {1: x, 1+0j: y}:\n    pass\n", "match x:\n  case {-1: x, -1: y}:\n    pass\n",
    "match x:\n  case {100000000000000000000: x, 1e20: y}:\n    pass\n",
    "match x:\n  case {-2j: x, -0-2j: y}:\n    pass\n", "match x:\n  case {b'a': x, b'a': y}:\n    pass\n",
    "match x:\n  case {None: x, None: y}:\n    pass\n", "match x:\n  case {1-2j: x, 1-2j: y}:\n    pass\n",
    "match x:\n  case {-0.0: x, 0: y}:\n    pass\n", "match x:\n  case {False: x, 0j: y}:\n    pass\n",
    "match x:\n  case C(a=1, b=2, a=3):\n    pass\n", "match x:\n  case *a, *b:\n    pass\n",
    "match x:\n  case [*_, *_]:\n    pass\n", "match x:\n  case [a, *b, c] if (d := a):\n    pass\n",
    "match x:\n  case C(x=y, z=y):\n    pass\n", "match x:\n  case {**r, 'k': r}:\n    pass\n",
    "match x:\n  case (a as b) as a:\n    pass\n",
    "match x:\n  case [" + ", ".join("a%d" % i for i in range(256)) + ", *r]:\n    pass\n",
    # more scope rules
    "def f():\n  print(x)\n  global x\n", "def f():\n  x = 1\n  def g():\n    x: int\n    nonlocal x\n",
    "def f():\n  x = 1\n  def g():\n    nonlocal x\n    x: int = 2\n",
    "from __future__ import annotations\ndef f(x: (yield)): pass\n",
    "from __future__ import annotations\nx: (y := 1)\n",
    "from __future__ import annotations\ndef f(x: f(a=1, a=2)) -> g(b=1, b=2): pass\nx: f(c=1, c=2)\n",
    "def f():\n  x: f(a=1, a=2) = 1\n", "class C:\n  x: f(a=1, a=2)\n", "x.y: f(a=1, a=2)\n",
    "def f[T: [x async for x in y]](): pass\n", "async def g():\n  def f[T: (await x)](): pass\n",
    "async def g():\n  [x for x in y if await z]\n  (x async for x in y)\n",
    "def g():\n  ([x async for x in y] for z in w)\n", "def g():\n  lambda: [x async for x in y]\n",
    "class C:\n  [x async for x in y]\n", "async def g():\n  lambda: [x async for x in y]\n",
    "async def g():\n  [x for x in y if [z async for z in w]]\n",
    "def f():\n  class C:\n    def g(self):\n      return __class__\n    x = [__class__ for _ in y]\n",
    "class C:\n  x = [__class__ for _ in y]\n  y = [super() for _ in z]\n",
    "class C:\n  def f(self):\n    return [__class__ for _ in y]\n",
    "def f():\n  x = 1\n  return [lambda: x for _ in y]\n",
    "def f():\n  return [lambda: x for x in y]\n", "def f():\n  return [[x for _ in y] for x in z]\n",
    "x = 1\n[x for _ in y]\nclass C:\n  z = [x for _ in y]\n",
    "class C:\n  x = 1\n  z = [x for x in y]\n  w = [(lambda: x) for _ in y]\n",
    "def f(a):\n  class C:\n    a = a\n    def g(self):\n      return a\n",
    "def f():\n  a = 1\n  class C:\n    nonlocal a\n    a = 2\n",
    "def f():\n  global a\n  class C:\n    a = 1\n    def g(self):\n      return a\n",
    "class C:\n  global a\n  def g(self):\n    return a\n",
    "def f():\n  [a := 1 for _ in y]\n  def g():\n    return a\n",
    "def f():\n  def g():\n    [a := 1 for _ in y]\n  a = 2\n",
    "lambda: [a := 1 for _ in y]\n", "def f(x=[a := 1 for _ in y]): pass\n",
    "class C:\n  def f(self, x=[a := 1 for _ in y]): pass\n",
    "def f():\n  x = 1\n  class C[T]:\n    y = x\n    def g(self) -> T: return x\n",
    "class C:\n  T = int\n  def f[U](self, x: T) -> U: pass\n  type A = T\n  class D[V](T): pass\n",
    "class C:\n  def f[T](self):\n    return __class__\n",
    "def f():\n  x = 1\n  class C:\n    x = 2\n    type A = x\n    def g[T: x](self): pass\n",
    "class C:\n  if a:\n    x: int\n  for b in c:\n    y: str\n  z: float\n",
    "class C:\n  def f(self):\n    x: int = 1\n    y: T\n",
    "x: int = 1\nif a:\n  y: str\nclass C:\n  try:\n    z: int\n  except E:\n    pass\n",
    "class C:\n  x: int\n  def f(self):\n    return __conditional_annotations__\n",
    "class C:\n  with a:\n    x: int\n  def f(self):\n    return [__classdict__ for _ in y]\n",
    "def f():\n  class C:\n    x: y\n    z: w = 1\n  y = 2\n",
    "class C:\n  match a:\n    case 1:\n      x: int\n  while b:\n    y: int\n",
    "class __C:\n  __x: __T\n  def __f(self, __a: __B) -> __R:\n    return __a\n",
    "class C:\n  def f(self):\n    import __x\n    from m import __y as __z\n    global __g\n",
    "class C:\n  def f(self):\n    global __g\n    __g = 1\n",
    "class C:\n  __a = 1\n  [__a for __b in __c]\n  lambda __d: __a\n",
    "class C:\n  class __D:\n    __x = 1\n  __y = __D\n",
    "def f():\n  try:\n    pass\n  except E as e:\n    def g():\n      return e\n",
    "match x:\n  case {'a': A, **rest} if rest:\n    pass\n  case C(b=B) | D(b=B):\n    pass\n",
    "def f():\n  match x:\n    case [a, *b]:\n      return lambda: (a, b)\n",
    "with a as (b, c), d as e.f: pass\n", "for x, *y in z: pass\n", "del a, b[0], c.d\n",
    "import a.b.c\nimport a.b as c\nfrom . import d\nfrom .e import f as g\n",
    "async def f():\n  async with a as b:\n    async for c in d:\n      await e\n",
    "def f():\n  yield\n  x = yield y\n  z = yield from w\n",
    "def f():\n  def g(): pass\n  return g()\n",
    "async def f():\n  return [await x async for x in y]\n",
    "async def f():\n  g = (await x for x in y)\n",
    "def f():\n  return [y for x in z for y in x if y]\n",
    "print(f'{x!r:>{width}}', t'{y}' if 0 else 0)\n",
    "type A = int\ntype B[T] = list[T]\ntype C[*Ts, **P] = tuple[*Ts]\n",
    "class C[T = int, *Ts = (), **P = [int]]: pass\n",
    "def f[T: int = str, U: (int, str) = int](): pass\n",
    # a TypeVarTuple's default may be starred, and only there
    "class C[*Ts = *tuple[int, str]]: pass\n", "def f[*Ts=*tuple[int, ...]](): pass\n",
    "type A[*Ts=*tuple[int]] = tuple[*Ts]\n", "def f[T: int = int, **P = int, *Ts = *int](): pass\n",
    "class C[*Ts = *X, T]: pass\n", "class C[T = int, *Ts = *X, **P]: pass\n",
    "def f[*Ts = *a.b[0]](): pass\n", "class C:\n  def f[*Ts = *(yield)](self): pass\n",
    "def f[*Ts = *(x := 1)](): pass\n", "def f[*Ts = *lambda: 1](): pass\n",
    "from __future__ import annotations\ntype A[*Ts = *B] = C\n",
    # the subscript of an annotated target without a value is evaluated
    # element by element: a star there is refused
    "x[*a]: int\n", "x[1, *a]: int\n", "x.y[*a]: int\n", "(x[*a]): int\n", "x[1:2, *a]: int\n",
    "x[a, (1, *b)]: int\n", "def f():\n  x[*a]: int\n", "class C:\n  x[1, *a]: int\n",
    "from __future__ import annotations\nx[*a]: int\n", "x[*a]: int = 1\n", "x[*a][0]: int\n",
    "x[*a].b: int\n", "x[*a] = 1\n", "x: y[*a]\n", "def f(a: y[*b]): pass\n",
    # fields in format specifiers two deep, and deeper
    "f'{x:{y:{z:}}}'\n", "f'{x:{y:{z!r:}}}'\n", "f'{x:{y:{z:>3}}}'\n", "f'{x:a{y:{z:hy}}}'\n",
    "t'{x:{y:{z:}}}'\n", "f'{x:{y:{z:{w}}}}'\n", "f'{x:{y:{z:ab{w}}}}'\n", "t'{x:{y:{z:ab{w}}}}'\n",
    "f'{x:{y:{z:\u00e9{w}}}}'\n", "f'''{x:{y:{z:\n{w}}}}'''\n", "f'{x:{y:{z:{{}}}}}'\n",
    "f'{x:{y:{f\"{a:{b:{c:}}}\"}}}'\n",
    # relative imports of a module named __future__: a future statement in
    # 3.12 only
    "import os\nfrom .__future__ import annotations\n", "from .__future__ import spam\n",
    "from ..__future__ import braces\n", "from .__future__ import annotations\ndef f(a: (x := 1)): pass\n",
    "from .__future__ import annotations\ndef f(a: [x async for x in y]): pass\n",
    "from .__future__ import annotations\nfrom __future__ import annotations\n",
    "from __future__ import annotations\nfrom .__future__ import annotations\nx: (yield)\n",
    "def f():\n  from .__future__ import annotations\n",
    # self-documenting fields: escapes, and `#` in strings and comments
    "x = f'{\" \\\" # x \\\" \"=}'\n", "x = f'{r\"\\N\"=}'\n", "x = f'{r\"\\x#\"=}'\n",
    "x = f'''{r\"\\N\" # c\n=}'''\n", "x = rf'{r\"\\N\"=}'\n", "x = f'{x:{r\"\\N\"=}}'\n",
    # nesting limits
    nest(20, "while x:"), nest(21, "while x:"), nest(22, "while x:"), nest(21, "for x in y:"),
    nest(21, "with a:"), nest(22, "with a:"), nest(11, "with a, b:"),
    "def f():\n" + "".join(" " * (i + 1) + "try:\n" + " " * (i + 2) + "pass\n" + " " * (i + 1) + "except:\n"
                           for i in range(11)) + " " * 12 + "pass\n",
    "def f():\n" + "".join(" " * (i + 1) + "try:\n" for i in range(21)) + " " * 22 + "pass\n"
    + "".join(" " * (i + 1) + "finally: pass\n" for i in reversed(range(21))),
    # the compiler's recursion limit: about 3,000 nested levels in 3.12 and
    # 10,000 in 3.13 (the exact figure moves with the caller's own depth)
    "x = " + "+".join(["a"] * 2990) + "\n", "x = " + "+".join(["a"] * 3000) + "\n",
    "x = " + "+".join(["a"] * 9990) + "\n", "x = " + "+".join(["a"] * 10005) + "\n",
    "def f():\n  return a" + ".b" * 2990 + "\n", "def f():\n  return a" + ".b" * 3000 + "\n",
    "async def f():\n" + nest(20, "async for x in y:").replace("\n", "\n ").replace("async for", " async for", 1),
    # from 3.13 on the body of a generator or coroutine starts one block deep
    inside("async def f():", nest(21, "for x in y:")), inside("async def f():", nest(20, "for x in y:")),
    inside("def f():", nest(21, "for x in y:"), " yield\n"),
    inside("def f():", "z = [q for q in (yield)]\n" + nest(21, "for x in y:")),
    inside("async def f():", nest(20, "for x in y:", "yield")),
    inside("def f():", "g = lambda: (yield)\n" + nest(21, "for x in y:")),
    inside("def f():", "g = (x for x in (yield))\n" + nest(21, "while x:")),
    inside("async def f():", inside("class C:", nest(21, "for x in y:"))),
    inside("async def f():", nest(19, "for x in y:", "z = [a async for a in b async for c in d]")),
    inside("async def f():", nest(18, "for x in y:", "z = [a async for a in b async for c in d]")),
    "z = (x" + " async for a in b" * 21 + ")\n", "z = (x" + " async for a in b" * 22 + ")\n",
    "f = lambda: (yield (x" + " async for a in b" * 21 + "))\n",
    # leaving a try statement by return, break or continue compiles its
    # finally body there; leaving a with or finally block loses the position
    "def f():\n  try:\n    return\n    await x\n  finally:\n    await y\n",
    "def f():\n  try:\n    return g()\n    await x\n  finally:\n    await y\n",
    "def f():\n  try:\n    for a in b:\n      break\n      await x\n  finally:\n    await y\n",
    "def f():\n  while a:\n    try:\n      continue\n      await x\n    finally:\n      await y\n",
    "for a in b:\n  with c:\n    try: pass\n    except* E:\n      with d:\n        break\n",
    "for a in b:\n  try: pass\n  except* E:\n    try:\n      break\n    finally: pass\n",
    "def f():\n  try: pass\n  except* E:\n    try: pass\n    finally:\n      return\n",
    "def f():\n  try: pass\n  except* E:\n    async with a:\n      return 1\n",
    # repeats in lists longer than a few names: the pair CPython reports is
    # the earliest name with a later repeat, and its first repeat
    "f(" + ", ".join("k%d=0" % i for i in range(12)) + ", k3=1, k1=2, k3=3)\n",
    "f(" + ", ".join("k%d=0" % i for i in range(12)) + ", **a, k11=1)\n",
    "f(" + ", ".join("k%d=0" % i for i in range(12)) + ", __debug__=1, k0=1)\n",
    "f(" + ", ".join("k%d=0" % i for i in range(12)) + ", k9=1, __debug__=1)\n",
    "f(k0=0, k1=1, k0=2)\n",
    "class C(" + ", ".join("k%d=0" % i for i in range(10)) + ", k4=1, k2=2): pass\n",
    "match x:\n case C(" + ", ".join("a%d=_" % i for i in range(10)) + ", a7=1, a5=2): pass\n",
    "match x:\n case C(" + ", ".join("a%d=b%d" % (i, i) for i in range(10)) + ", a0=b3): pass\n",
    "match x:\n case {" + ", ".join("%d: _" % i for i in range(10)) + ", 9.0: _, True: _}: pass\n",
    "match x:\n case {" + ", ".join("'k%d': _" % i for i in range(10)) + ", b'k1': _, 'k1': _}: pass\n",
    "match x:\n case {" + ", ".join("%d: _" % i for i in range(10)) + ", -0.0: _}: pass\n",
    "match x:\n case {" + ", ".join("%dj: _" % i for i in range(10)) + ", 0+3j: _}: pass\n",
    "match x:\n case {" + ", ".join("-%d.5: _" % i for i in range(10)) + ", 4: _, 4+0j: _}: pass\n",
    "match x:\n case {" + ", ".join("%d: _" % (2 ** 70 + i) for i in range(10)) + ", 1180591620717411303424.0: _}: pass\n",
    "match x:\n case {" + ", ".join("1e%d: _" % i for i in range(300, 310)) + ", 1e999: _, -1e999: _}: pass\n",
    "match x:\n case [" + ", ".join("a%d" % i for i in range(12)) + ", a4]: pass\n",
    "match x:\n case [" + ", ".join("a%d" % i for i in range(12)) + "] | [" + ", ".join("a%d" % i for i in reversed(range(12))) + "]: pass\n",
    "match x:\n case [" + ", ".join("a%d" % i for i in range(12)) + "] | [" + ", ".join("a%d" % i for i in range(1, 13)) + "]: pass\n",
    "match x:\n case [" + ", ".join("a%d" % i for i in range(12)) + ", ([b, a7] | [a7, b])]: pass\n",
    "class C:\n  class D[" + ", ".join("__T%d" % i for i in range(10)) + "]:\n    x: __T9\n    y = __U\n",
    # what a scope changes in the names it passes down (bound, global, type
    # parameters) reaches its own children, never its siblings or its parent
    inside("def f():", "x = 1\ndef g():\n  global x\n  def gi():\n    return x\ndef h():\n  def hi():\n    return x\n"),
    inside("def f():", "x = 1\ndef h():\n  def hi():\n    return x\ndef g():\n  global x\n  def gi():\n    return x\n"),
    inside("def f():", "def g():\n  x = 1\n  def gi():\n    return x\ndef h():\n  def hi():\n    return x\n"),
    "def f():\n  def g():\n    global x\n    x = 1\n  def h():\n    x = 2\n    def hi():\n      return x\n  return x\n",
    "def f():\n  x = 1\n  def g():\n    global x\n    def gi():\n      nonlocal x\n",
    "def f():\n  x = 1\n  def g():\n    global x\n  def h():\n    nonlocal x\n    x = 2\n",
    "def f[T]():\n  def g():\n    T = 1\n    def gi():\n      nonlocal T\n      T = 2\n  def h():\n    nonlocal T\n",
    "def f[T]():\n  def g():\n    def gi():\n      T = 1\n      def gii():\n        nonlocal T\n  return T\n",
    "class C[T]:\n  def m[U](self, a: T, b: U):\n    nonlocal T\n",
    # globals and nonlocals at depth
    "def a():\n  x = 1\n  def b():\n    def c():\n      def d():\n        nonlocal x\n        x = 2\n      return x\n",
    "def a():\n  def b():\n    global x\n    def c():\n      def d():\n        return x\n  x = 1\n",
    "def a():\n  x = y = 1\n  def b():\n    nonlocal x\n    def c():\n      nonlocal x, y\n      def d():\n        return x, y, z\n",
    "def a():\n  def b():\n    def c():\n      global x, y\n  def e():\n    x = 1\n    def f():\n      nonlocal x\n      return y\n",
    "global x\ndef a():\n  x = 1\n  def b():\n    return x\nclass C:\n  def m(self):\n    return x\n",
    # free names passing through classes
    "def f():\n  x = 1\n  class C:\n    global x\n    def m(self):\n      nonlocal x\n      x = 2\n",
    "def f():\n  x = 1\n  class C:\n    class D:\n      def m(self):\n        return x, __class__\n",
    "def f():\n  x = 1\n  class C:\n    x = x\n    def m(self):\n      return x\n  class D:\n    def m(self):\n      return x\n",
    "def f():\n  class C:\n    def m(self):\n      return __class__\n  def g():\n    return __class__\n",
    "def f():\n  x = 1\n  class C:\n    y = lambda: x\n    z = [x for _ in w]\n    def m(self):\n      return y\n",
    # comprehensions among siblings that hold free names
    "def f(y):\n  a = 1\n  g = lambda: a\n  return [a for _ in y], [lambda: a for _ in y]\n",
    "def f(y):\n  a = b = 1\n  return [[lambda: (a, c) for c in y] for _ in y], (b for _ in y)\n",
    "def f(y):\n  a = 1\n  return [(a, lambda: a) for _ in y], [a for _ in y]\n",
    "def f(y):\n  def g():\n    [(z := x) for x in y]\n    def h():\n      return z\n    return z\n  return [z for _ in y]\n",
    "def f(y):\n  a = 1\n  class C:\n    b = [a for _ in y]\n    c = [lambda: a for _ in y]\n  return [b for _ in y]\n",
    # annotation scopes with free names and class names
    "def f():\n  x = 1\n  class C:\n    y: x\n    def m(self, a: x) -> x:\n      return x\n",
    "from __future__ import annotations\ndef f():\n  x = 1\n  def g(a: x) -> x:\n    return x\n",
    "def f():\n  x = 1\n  class C:\n    x: int\n    if c:\n      z: x\n    def m(self, a: x): pass\n",
    "def f():\n  x = 1\n  def g[T: x](a: T = x) -> T:\n    return x\n  class C[U]:\n    def m(self) -> U:\n      return x\n",
]


def symtable_answer(src):
    import _symtable
    try:
        top = _symtable.symtable(src, "case.py", "exec")
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno, e.offset, e.msg)
    except Exception as e:
        return "error: %s: %s" % (type(e).__name__, e)
    out = []

    def walk(entry):
        me = len(out)
        out.append(None)
        kids = [walk(c) for c in entry.children]
        out[me] = [entry.type, entry.name, entry.lineno, dict(sorted(entry.symbols.items())), kids]
        return me

    walk(top)
    return json.dumps(out, ensure_ascii=False, separators=(",", ":"))


def check_answer(src):
    import warnings
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            compile(src, "case.py", "exec", dont_inherit=True)
    except SyntaxError as e:
        return "error: %s:%s: %s" % (e.lineno, e.offset, e.msg)
    except Exception as e:
        return "error: %s: %s" % (type(e).__name__, e)
    return "ok"


def answer():
    print(json.dumps([[check_answer(c), symtable_answer(c)] for c in CASES]))


def main():
    if sys.argv[1:] == ["--answer"]:
        return answer()
    oracles = {
        12: [subprocess.run(["pyenv", "prefix", "3.12.1"], capture_output=True, text=True).stdout.strip()
             + "/bin/python3.12"],
        13: [subprocess.run(["pyenv", "prefix", "3.13.0"], capture_output=True, text=True).stdout.strip()
             + "/bin/python3.13"],
        14: ["node", "--stack-size=8000", os.path.join(ROOT, "tools", "oracle", "py314.mjs")],
    }
    answers = {}
    for minor, cmd in oracles.items():
        out = subprocess.run(cmd + [os.path.abspath(__file__), "--answer"], capture_output=True, text=True,
                             check=True).stdout
        answers[minor] = json.loads(out.strip().splitlines()[-1])
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("# Generated by tests/unit/front/symtable/gen_compile_cases.py from CPython 3.12.1, 3.13.0 and 3.14.\n")
        for i, src in enumerate(CASES):
            f.write("=== case %d\n%s" % (i, src if src.endswith("\n") else src + "\n"))
            for minor in (12, 13, 14):
                check, table = answers[minor][i]
                f.write("--- %d\n%s\n%s\n" % (minor, check, table))


if __name__ == "__main__":
    main()
