#!/usr/bin/env python3
"""Writes modules whose blocks nest about as deep as CPython allows.

    gen_block_programs.py --out DIR [--count N] [--seed S]

CPython's compiler refuses a body nested in more than 20 (3.12) or 21 (3.13
and later) blocks with "too many statically nested blocks". What counts as
a block is the compiler's business: loops, `with` items, try bodies,
exception handlers, the second compilation of a `finally` body, `async for`
clauses of comprehensions, and from 3.13 on the hidden block that wraps the
body of every generator and coroutine; `if`, `else` and `match` count for
nothing. These modules put nests of 15 to 26 such wrappers into every kind
of code unit (module, class body, function, coroutine, generator, async
generator, lambda, generator expression), with the yield or await that makes
a generator or a coroutine before, inside or after the nest, or where it
does not count (a nested lambda or generator expression), and end them with
statements that unwind blocks (return, break, continue) or open their own.

The first part is systematic (each host with each wrapper repeated, at each
depth), the rest are random mixes. DIR/list.txt lists the files for
difftest.py --files. CPython 3.12.1 compiles a generator or coroutine whose
exception handlers nest about 20 deep into a crash (3.13 gave such bodies
their extra block); DIR/list-12.txt leaves out every program where that may
happen. The output depends only on the seed and the count.
"""

import random

import program_files

# name: (blocks the wrapper adds around its inner body, lines with "@" for
# the inner body, which is indented one level deeper than the "@" line).
WRAPPERS = {
    "for": (1, ["for x in y:", "    @"]),
    "afor": (1, ["async for x in y:", "    @"]),
    "while": (1, ["while x:", "    @"]),
    "with": (1, ["with a:", "    @"]),
    "with2": (2, ["with a, b as c:", "    @"]),
    "withp": (2, ["with (a as b, c as d):", "    @"]),
    "awith": (1, ["async with a:", "    @"]),
    "awith2": (2, ["async with a as b, c:", "    @"]),
    "try": (1, ["try:", "    @", "except E:", "    pass"]),
    "except": (2, ["try:", "    pass", "except E:", "    @"]),
    "except_as": (2, ["try:", "    pass", "except E as e:", "    @"]),
    "except_bare": (2, ["try:", "    pass", "except E:", "    pass", "except:", "    @"]),
    "try_else": (0, ["try:", "    pass", "except E:", "    pass", "else:", "    @"]),
    "finally": (1, ["try:", "    pass", "finally:", "    @"]),
    "try_fin": (1, ["try:", "    @", "finally:", "    pass"]),
    "try_exc_fin": (2, ["try:", "    @", "except E:", "    pass", "finally:", "    pass"]),
    "except_fin": (3, ["try:", "    pass", "except E:", "    @", "finally:", "    pass"]),
    "else_fin": (1, ["try:", "    pass", "except E:", "    pass", "else:", "    @", "finally:", "    pass"]),
    "tstar": (1, ["try:", "    @", "except* E:", "    pass"]),
    "estar": (2, ["try:", "    pass", "except* E:", "    @"]),
    "match": (0, ["match x:", "    case 1:", "        @"]),
    "match2": (0, ["match x:", "    case [a, *b] if a:", "        pass", "    case _:", "        @"]),
    "if": (0, ["if x:", "    @"]),
    "else": (0, ["if x:", "    pass", "elif y:", "    pass", "else:", "    @"]),
    "for_else": (0, ["for x in y:", "    pass", "else:", "    @"]),
    "while_else": (0, ["while x:", "    pass", "else:", "    @"]),
}
SYNC_WRAPPERS = [w for w in WRAPPERS if not w.startswith("a")]

# name: (host lines with "@" for the body, extra block from 3.13 on, async)
HOSTS = {
    "module": (["@"], 0, False),
    "class": (["class C:", "    @"], 0, False),
    "def": (["def f():", "    @"], 0, False),
    "async": (["async def f():", "    @"], 1, True),
    "gen_first": (["def f():", "    yield", "    @"], 1, False),
    "gen_after": (["def f():", "    @", "    yield from g"], 1, False),
    "gen_iter": (["def f():", "    z = [q for q in (yield)]", "    @"], 1, False),
    "agen": (["async def f():", "    @", "    yield 1"], 1, True),
    "lambda_yield": (["def f():", "    g = lambda: (yield)", "    @"], 0, False),
    "genexp_only": (["def f():", "    g = (q for q in y)", "    @"], 0, False),
    "nested_def": (["async def f():", "    for q in r:", "        def g():", "            @"], 0, False),
    "class_in_async": (["async def f():", "    class C:", "        @"], 0, False),
    "method_gen": (["class C:", "    def m(self):", "        @", "        yield self"], 1, False),
    "async_in_class": (["class C:", "    async def m(self):", "        @"], 1, True),
    "generic_gen": (["def f[T](x: T):", "    @", "    yield x"], 1, False),
    "gen_in_for": (["for q in r:", "    def f():", "        @", "        yield"], 1, False),
}

# Statements that end a nest: plain, unwinding ones, and ones that open
# blocks or code units of their own.
LEAVES = ["pass", "x = 1", "yield x", "await x", "return", "return x", "return 1", "break", "continue",
          "z = [a async for a in b]", "z = [a async for a in b async for c in d]",
          "z = (a async for a in b async for c in d)", "z = [a for a in b for c in d]",
          "def g(): yield", "async def g(): await x", "class K: pass", "z = lambda: (yield)",
          "with a: pass", "for q in r: pass", "try: pass\nfinally: pass"]


def indent(lines, n):
    return ["    " * n + l if l else l for l in lines]


def wrap(template, inner):
    out = []
    for line in template:
        stripped = line.lstrip(" ")
        if stripped == "@":
            out.extend(indent(inner, (len(line) - len(stripped)) // 4))
        else:
            out.append(line)
    return out


def nest(kinds, leaf):
    body = leaf.split("\n")
    for k in reversed(kinds):
        body = wrap(WRAPPERS[k][1], body)
    return body


def module(host, body):
    return "\n".join(wrap(HOSTS[host][0], body)) + "\n"


def comprehension_chain(r, n, kind):
    """An expression with n `async for` clauses (and some plain ones, which
    open no block) in a list comprehension or a generator expression."""
    clauses = []
    for i in range(n):
        if r.random() < 0.2:
            clauses.append("for s%d in t" % i)
        clauses.append("async for a%d in b" % i)
    text = "x " + " ".join(clauses)
    return ("[%s]" if kind == "list" else "(%s)") % text


def systematic(r):
    """Each host with each wrapper repeated 17 to 24 blocks deep, a leaf of
    plain `pass` or `yield`/`await`."""
    for host, (_, extra, is_async) in HOSTS.items():
        for kind, (count, _) in WRAPPERS.items():
            if count == 0:
                continue
            if kind.startswith("a") and not is_async and host not in ("module", "def"):
                continue
            for depth in range(17, 25):
                n = -(-depth // count)
                kinds = [kind] * n
                if kind == "finally":
                    # CPython compiles a finally body twice: a deep nest of
                    # them takes exponential time. Three, among loops.
                    kinds = ["for"] * (depth - 3) + kinds[:3]
                    r.shuffle(kinds)
                yield "%s_%s_%d" % (host, kind, depth), module(host, nest(kinds, "pass")), extra and depth >= 18
    # Comprehension chains: inlined into a coroutine (at some statement depth)
    # and generator expressions, which are code units of their own, anywhere.
    for n in range(17, 25):
        for pre in (0, 1, 3):
            body = nest(["for"] * pre, "z = " + comprehension_chain(r, n - pre, "list"))
            yield "async_listcomp_%d_%d" % (pre, n), module("async", body), False
        for host in ("module", "def", "class", "async"):
            yield "%s_genexp_%d" % (host, n), module(host, ["z = " + comprehension_chain(r, n, "gen")]), False
        yield "lambda_genexp_%d" % n, "f = lambda: (yield %s)\n" % comprehension_chain(r, n, "gen"), False
        yield "genexp_in_genexp_%d" % n, "z = (%s for q in r)\n" % comprehension_chain(r, n, "list"), False


def random_mix(r, i):
    host = r.choice(list(HOSTS))
    _, extra, is_async = HOSTS[host]
    limit = r.choice([20, 21]) - extra + r.randint(-3, 3)
    pool = list(WRAPPERS) if is_async or r.random() < 0.1 else SYNC_WRAPPERS
    kinds, blocks, free, finals = [], 0, 0, 0
    while blocks < limit:
        k = r.choice(pool)
        count = WRAPPERS[k][0]
        if count == 0:
            if free >= 6:
                continue
            free += 1
        if k == "finally":
            if finals >= 3:
                continue
            finals += 1
        if blocks + count > limit + 1:
            continue
        kinds.append(k)
        blocks += count
    leaf = r.choice(LEAVES)
    leaf_blocks = 1 if leaf.split(" ")[0] in ("with", "for", "try:") else 0
    if r.random() < 0.25 and is_async:
        leaf_blocks = r.randint(1, 4)
        leaf = "z = " + comprehension_chain(r, leaf_blocks, "list")
    body = nest(kinds, leaf)
    # Sometimes a statement before or after the nest: another (shallower or
    # equally deep) nest, or the yield that makes the unit a generator.
    roll = r.random()
    if roll < 0.15:
        body = nest(kinds[: r.randint(1, len(kinds))], "pass") + body
    elif roll < 0.3:
        body = body + nest(r.sample(kinds, len(kinds)), r.choice(LEAVES))
    elif roll < 0.4 and host not in ("module", "class"):
        body = body + ["yield"]
    return "mix_%s_%05d" % (host, i), module(host, body), extra and blocks + leaf_blocks >= 18


def main():
    args = program_files.parse_args(count=2000, seed=2025)
    r = random.Random(args.seed)
    programs = list(systematic(r)) + [random_mix(r, i) for i in range(args.count)]
    paths = program_files.write_programs(args.out, ((name, text) for name, text, _ in programs))
    safe = [path for path, (_, _, crashes_312) in zip(paths, programs) if not crashes_312]
    program_files.write_list(args.out, "list-12.txt", safe)


if __name__ == "__main__":
    main()
