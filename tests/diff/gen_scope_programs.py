#!/usr/bin/env python3
"""Writes random small modules that stress scopes and compile-time rules.

    gen_scope_programs.py --out DIR [--count N] [--seed S]

Each module nests functions, async functions, classes (generic ones too),
lambdas, comprehensions of every kind, assignment expressions, global and
nonlocal declarations, annotations, match, try/except*, with and async
statements, drawing names from a small pool that includes private names,
`super`, `__class__`, `__classdict__` and `__conditional_annotations__`.
Most modules compile; many hit a compile-time error, and the first error in
CPython's order must be the same. DIR/list.txt lists the files for
difftest.py --files. A module with a private name after a generic class is
named *_gp.py: Python 3.12 keeps such a class's name for mangling after the
class (a CPython bug the front end does not copy). A module where a
comprehension in a class body may read `__class__` (or call `super`) is
named *_cc*.py: 3.12.1 fails on those (a SystemError or a crash; later 3.12
releases fixed it). One where such a comprehension may read `__classdict__`
is named *_cd.py: compile() of every tested CPython can fail on it with a
SystemError.
The output depends only on the seed and the count.
"""

import random

import program_files

NAMES = ["a", "b", "x", "y", "__p", "__dunder__", "super", "T", "self", "_",
         "__class__", "__classdict__", "__conditional_annotations__"]
PARAM_NAMES = NAMES[:-3]


class Gen:
    def __init__(self, rng):
        self.r = rng
        self.in_class = False  # generating a class body's own statements
        self.class_comp_reads_class = False
        self.class_comp_reads_classdict = False

    def name(self):
        return self.r.choice(NAMES)

    def expr(self, d=0):
        r = self.r
        if d > 3 or r.random() < 0.25:
            return r.choice([self.name(), "1", "'s'", "None", "f'{%s}'" % self.name()])
        e = self.expr
        c = r.choice(["bin", "call", "lam", "lc", "gen", "dc", "walrus", "await", "yield", "attr", "tuple",
                      "star", "ifexp", "sc", "yfrom", "dict", "sub", "lam2"])
        if c == "yfrom":
            return "(yield from %s)" % e(d + 1)
        if c == "dict":
            return "{%s: %s, **%s}" % (e(d + 1), e(d + 1), e(d + 1))
        if c == "sub":
            return "%s[%s:%s]" % (e(d + 1), e(d + 1), e(d + 1))
        if c == "lam2":
            return "(lambda %s, *%s, %s=%s: %s)" % (r.choice(PARAM_NAMES[:4]), r.choice(PARAM_NAMES[4:8]),
                                                     r.choice(PARAM_NAMES[8:]), e(d + 1), e(d + 1))
        if c == "bin":
            return "(%s + %s)" % (e(d + 1), e(d + 1))
        if c == "call":
            return "%s(%s, k=%s)" % (self.name(), e(d + 1), e(d + 1))
        if c == "lam":
            return "(lambda %s=%s: %s)" % (self.name(), e(d + 1), e(d + 1))
        if c in ("lc", "sc", "dc"):
            if c == "lc":
                text = "[%s for %s in %s if %s]" % (e(d + 1), self.name(), e(d + 1), e(d + 1))
            elif c == "sc":
                text = "{%s async for %s in %s}" % (e(d + 1), self.name(), e(d + 1))
            else:
                text = "{%s: %s for %s in %s for %s in %s}" % (e(d + 1), e(d + 1), self.name(), e(d + 1),
                                                              self.name(), e(d + 1))
            if self.in_class and ("__class__" in text or "super" in text):
                self.class_comp_reads_class = True
            if self.in_class and "__classdict__" in text:
                self.class_comp_reads_classdict = True
            return text
        if c == "gen":
            return "(%s for %s in %s)" % (e(d + 1), self.name(), e(d + 1))
        if c == "walrus":
            return "(%s := %s)" % (self.name(), e(d + 1))
        if c == "await":
            return "(await %s)" % e(d + 1)
        if c == "yield":
            return "(yield %s)" % e(d + 1)
        if c == "attr":
            return "%s.%s" % (e(d + 1), self.name())
        if c == "tuple":
            return "(%s, %s)" % (e(d + 1), e(d + 1))
        if c == "star":
            return "[*%s]" % e(d + 1)
        return "(%s if %s else %s)" % (e(d + 1), e(d + 1), e(d + 1))

    def type_params(self):
        r = self.r
        if r.random() < 0.6:
            return ""
        params = []
        for _ in range(r.randint(1, 2)):
            k = r.random()
            if k < 0.5:
                params.append(r.choice(PARAM_NAMES) + (": " + self.expr(2) if r.random() < 0.4 else ""))
            elif k < 0.75:
                params.append("*" + r.choice(PARAM_NAMES))
            else:
                params.append("**" + r.choice(PARAM_NAMES))
        return "[" + ", ".join(params) + "]"

    def body(self, ind, d, in_class):
        saved, self.in_class = self.in_class, in_class
        out = self.block(ind, d)
        self.in_class = saved
        return out

    def block(self, ind, d):
        out = []
        for _ in range(self.r.randint(1, 3)):
            out.extend(self.stmt(ind, d))
        return out

    def stmt(self, ind, d):
        r, p, e = self.r, " " * ind, self.expr
        if d > 3 or r.random() < 0.3:
            c = r.choice(["assign", "expr", "global", "nonlocal", "ret", "ann", "del", "import", "aug", "pass",
                          "break", "type", "continue", "unpack"])
            if c == "type":
                return [p + "type %s%s = %s" % (r.choice(["A", "T", "__p", "x"]), self.type_params(), e(2))]
            if c == "continue":
                return [p + "continue"]
            if c == "unpack":
                return [p + "%s, *%s = %s" % (self.name(), self.name(), e())]
            if c == "assign":
                return [p + "%s = %s" % (self.name(), e())]
            if c == "expr":
                return [p + e()]
            if c == "global":
                return [p + "global " + self.name()]
            if c == "nonlocal":
                return [p + "nonlocal " + self.name()]
            if c == "ret":
                return [p + "return " + e()]
            if c == "ann":
                if r.random() < 0.5:
                    return [p + "%s: %s = %s" % (self.name(), e(2), e(2))]
                return [p + "%s: %s" % (self.name(), e(2))]
            if c == "del":
                return [p + "del " + self.name()]
            if c == "import":
                return [p + "import os as " + self.name()]
            if c == "aug":
                return [p + self.name() + " += 1"]
            if c == "break":
                return [p + "break"]
            return [p + "pass"]
        c = r.choice(["def", "adef", "class", "if", "for", "afor", "while", "try", "trystar", "with", "match",
                      "awith", "deco"])
        if c == "awith":
            return [p + "async with %s as %s, %s:" % (e(), self.name(), e())] + self.block(ind + 1, d + 1)
        if c == "deco":
            return [p + "@%s" % e(2), p + "class D%s(%s, metaclass=%s):" % (self.type_params(), e(2), e(2))] + \
                self.body(ind + 1, d + 1, True)
        if c in ("def", "adef"):
            params, seen = [], set()
            for _ in range(r.randint(0, 2)):
                n = r.choice(PARAM_NAMES)
                if n in seen:
                    continue
                seen.add(n)
                params.append("%s: %s = %s" % (n, e(2), e(2)) if r.random() < 0.3 else n)
            head = ("async " if c == "adef" else "") + "def f%s(%s) -> %s:" % (self.type_params(), ", ".join(params),
                                                                            e(2))
            return [p + head] + self.body(ind + 1, d + 1, False)
        if c == "class":
            return [p + "class C%s(%s):" % (self.type_params(), e(2))] + self.body(ind + 1, d + 1, True)
        if c == "if":
            return [p + "if %s:" % e()] + self.block(ind + 1, d + 1)
        if c in ("for", "afor"):
            return [p + ("async " if c == "afor" else "") + "for %s in %s:" % (self.name(), e())] + \
                self.block(ind + 1, d + 1)
        if c == "while":
            return [p + "while %s:" % e()] + self.block(ind + 1, d + 1) + [p + "else:"] + self.block(ind + 1, d + 1)
        if c in ("try", "trystar"):
            star = "*" if c == "trystar" else ""
            return ([p + "try:"] + self.block(ind + 1, d + 1) + [p + "except%s E as %s:" % (star, self.name())] +
                    self.block(ind + 1, d + 1) + [p + "finally:"] + self.block(ind + 1, d + 1))
        if c == "with":
            return [p + "with %s as %s:" % (e(), self.name())] + self.block(ind + 1, d + 1)
        return ([p + "match %s:" % e(),
                 p + " case [%s, *%s] | (%s, *%s):" % (self.name(), self.name(), self.name(), self.name())] +
                self.block(ind + 2, d + 1) + [p + " case {'k': %s, **%s}:" % (self.name(), self.name())] +
                self.block(ind + 2, d + 1))

    def module(self):
        self.class_comp_reads_class = False
        self.class_comp_reads_classdict = False
        lines = []
        if self.r.random() < 0.15:
            lines.append("from __future__ import annotations")
        lines += self.block(0, 0)
        return "\n".join(lines) + "\n"


def main():
    args = program_files.parse_args(count=1500, seed=2024)
    program_files.write_programs(args.out, programs(Gen(random.Random(args.seed)), args.count))


def programs(gen, count):
    """(name, text) of `count` modules, named by the quirks they may reach."""
    for i in range(count):
        text = gen.module()
        lines = text.split("\n")
        first_generic = next((k for k, l in enumerate(lines) if "class C[" in l or "class D[" in l), None)
        generic_private = first_generic is not None and any("__p" in l for l in lines[first_generic + 1:])
        suffix = ("_gp" if generic_private else "") + ("_cc" if gen.class_comp_reads_class else "") + \
            ("_cd" if gen.class_comp_reads_classdict else "")
        yield "m%05d%s" % (i, suffix), text


if __name__ == "__main__":
    main()
