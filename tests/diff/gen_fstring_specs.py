#!/usr/bin/env python3
"""Writes small modules whose f-strings and t-strings stress format specs.

    gen_fstring_specs.py --out DIR [--seed S] [--random N]

Every module assigns one string to `x`. The strings are built from a fixed
alphabet of pieces and cover, in families named by the file prefix:

  braces   `{{`, `}}` and single braces before, after and between the nested
           fields of a spec, one and two levels deep;
  escapes  `\\n`, `\\\\`, `\\x41`, octal, `\\{`, bad escapes and named escapes
           in specs and around their fields, under the prefixes f, rf, fr, F,
           RF (and t, rt);
  fields   conversions, `=` with and without a spec, specs holding `!`, `:`
           or `=`, nested strings and quotes, text around the field;
  lines    triple-quoted strings whose specs hold line ends;
  random   random combinations of all of the above (N of them, fixed seed).

Most modules are valid under some grammar; many are refused, and the verdict,
the message and position or the tree must match CPython's under 3.12, 3.13
and 3.14 (t-strings exist from 3.14 on; earlier grammars refuse them).
DIR/list.txt lists the files for difftest.py --files. The output depends only
on the seed and the count.
"""

import itertools
import random

import program_files

# Pieces of literal text inside a spec.
SPEC_TEXT = [">3", " ", "a", "!", ":", "=", "!r", "x=", "%", "#x"]
BRACES = ["{{", "}}", "{", "}"]
ESCAPES = ["\\n", "\\\\", "\\x41", "\\101", "\\{", "\\}", "\\q", "\\x4", "\\N{BULLET}", "\\N{bogus}",
           "\\N{LATIN SMALL LETTER A}", "\\u00e9", "\\"]
FIELD_EXPRS = ["y", "y+1", "'s'", "\"s\"", "(1, 2)", "z[0]", "{}"]
PREFIXES = ["f", "rf", "fr", "F", "RF", "t", "rt"]


def field(expr, conv="", debug=False, spec=None):
    return "{" + expr + ("=" if debug else "") + conv + ("" if spec is None else ":" + spec) + "}"


def module(prefix, body, quote="'"):
    return "x = %s%s%s%s\n" % (prefix, quote, body, quote)


def nested_fields():
    """Fields that stand inside a spec, one and two levels deep."""
    out = ["{y}", "{y!r}", "{y:>3}", "{y=}", "{y:}", "{y:{z}}", "{y:{z}{{}", "{y:{z}}}}", "{y:{{}}",
           "{y:\\N{BULLET}}", "{y:{z:{w}}}"]
    return out


def braces_family():
    """Braces before, after and between the fields nested in a spec."""
    progs = []
    inner = nested_fields()
    around = BRACES + ["", "a", " "]
    for a, f1, b in itertools.product(around, inner, around):
        progs.append(module("f", "{x:" + a + f1 + b + "}"))
        progs.append(module("f", "{x:" + a + f1 + b + "} "))
    for a, b, c in itertools.product(BRACES + ["a"], repeat=3):
        progs.append(module("f", "{x:{y}" + a + "{z}" + b + c + "}"))
    # A spec that ends on a doubled brace, one and two fields deep.
    for tail in ["}", "}}", "}}}", "}} }", "} }", "}}}}"]:
        for head in ["{x:{y}{{", "{x:{y}", "{x:{y:{z}{{", "{x:{{", "{x:a{{", "{x:{y}a{{"]:
            progs.append(module("f", head + tail))
    return progs


def escapes_family():
    """Escapes inside specs, beside fields and literal text, under every prefix."""
    progs = []
    for prefix, esc in itertools.product(PREFIXES[:5] + ["t", "rt"], ESCAPES):
        for shape in ["{x:%s}", "{x:%s }", "{x: %s}", "{x:%s{y}}", "{x:{y}%s}", "{x:%s{y}%s}", "a%s{x:%s}b",
                      "{x:{y:%s}}", "{x:%s%s}"]:
            body = shape.replace("%s", esc)
            progs.append(module(prefix, body))
    for esc in ESCAPES:
        progs.append(module("f", "{x:\\N{BULLET}%s{y}}" % esc))
        progs.append(module("f", "%s{x:\\N{BULLET}}%s" % (esc, esc)))
    return progs


def fields_family():
    """Conversions, `=`, specs with punctuation, nested strings and quotes."""
    progs = []
    specs = [None, "", ">3", "!r", ":", "=", "{y}", "{y}!", "a:b", "{y!s:>{z}}", "\\N{BULLET} ", "{y=}"]
    for expr, conv, debug, spec in itertools.product(["x", "x!=y", "'a'", "f'{y}'", "x['k']", "lambda: 1"],
                                                     ["", "!r", "!s", "!a", "!x"], [False, True], specs):
        if expr == "lambda: 1":
            expr = "(lambda: 1)"
        progs.append(module("f", field(expr, conv, debug, spec)))
    for expr in FIELD_EXPRS:
        progs.append(module("f", "a{x:{" + expr + "}}b"))
        progs.append(module("f", "{x:{" + expr + "}>3}", quote='"'))
        progs.append(module("t", "{x:{" + expr + "}}"))
    for spec in ["{y}{{}", "{y}{{}}", "\\N{BULLET} ", "\\N{BULLET}{y}", "{y}}}"]:
        for debug, conv in itertools.product([False, True], ["", "!r"]):
            progs.append(module("t", field("x", conv, debug, spec)))
            progs.append(module("f", field("x", conv, debug, spec)))
    return progs


def lines_family():
    """Triple-quoted strings and specs that span lines."""
    progs = []
    for prefix, spec in itertools.product(["f", "rf", "t"], ["\n", ">3\n", "{y}\n", "\n{y}", "{y}{{\n",
                                                               "\\\n", "\\N{BULLET}\n", "{y:\n}"]):
        progs.append(module(prefix, "{x:" + spec + "}", quote="'''"))
        progs.append(module(prefix, "a\n{x:" + spec + "}\nb", quote='"""'))
        progs.append(module(prefix, "{x:" + spec + "}"))
    return progs


def random_family(rng, count):
    pieces = SPEC_TEXT + BRACES + ESCAPES

    def spec(depth):
        parts = []
        for _ in range(rng.randint(0, 3)):
            if depth < 2 and rng.random() < 0.3:
                parts.append(rfield(depth + 1))
            else:
                parts.append(rng.choice(pieces))
        return "".join(parts)

    def rfield(depth):
        conv = rng.choice(["", "", "!r", "!s"])
        debug = rng.random() < 0.2
        s = spec(depth) if rng.random() < 0.7 else None
        return field(rng.choice(["x", "y", "z"]), conv, debug, s)

    progs = []
    for _ in range(count):
        prefix = rng.choice(PREFIXES)
        quote = rng.choice(["'", '"', "'''"])
        body = "".join(rng.choice([rfield(0), rng.choice(pieces)]) for _ in range(rng.randint(1, 3)))
        progs.append(module(prefix, body, quote))
    return progs


def tags(text):
    """The known CPython quirks a module reaches, as file-name tags:

      sd   a self-documenting field inside a format spec (3.12.1 refuses it
           with a ValueError, a bug later 3.12 releases fixed);
      sdn  such a field after another field of the same spec (3.13.0 and
           3.14 take its text from a stale buffer of the tokenizer);
      nl   a line end in the format spec of a single-quoted string (3.13.0
           accepts it; later 3.13 releases refuse it, as 3.14 does).

    A rough scan of the one string a module holds: enough for the pieces
    this generator uses."""
    found = set()
    i = text.index("=") + 1
    while text[i] not in "'\"":
        i += 1
    quote = text[i:i + 3] if text[i:i + 3] in ("'''", '"""') else text[i]
    i += len(quote)
    stack = []  # per open field: [in its spec, fields nested so far, after another field]
    while i < len(text):
        c = text[i]
        in_field = bool(stack) and not stack[-1][0]
        if not in_field and text.startswith(quote, i):
            break
        if c == "\\" and not in_field:
            i += 2
            continue
        if c in "'\"" and in_field:
            i = text.find(c, i + 1) + 1 or len(text)
            continue
        if c == "{" and not stack and text.startswith("{{", i):
            i += 2
            continue
        if c == "{":
            after_other = bool(stack) and stack[-1][1] > 0
            if stack:
                stack[-1][1] += 1
            stack.append([False, 0, after_other])
        elif c == "}" and stack:
            stack.pop()
        elif in_field and c == ":":
            stack[-1][0] = True
        elif in_field and c == "=" and text[i + 1] in "}!:" and text[i - 1] not in "=!<>":
            if len(stack) > 1:
                found.add("sd")
                if stack[-1][2]:
                    found.add("sdn")
        elif c == "\n" and stack and stack[-1][0] and len(quote) == 1:
            found.add("nl")
        i += 1
    return "".join("_" + t for t in sorted(found))


def main():
    args = program_files.parse_args(seed=2025, random=1500)
    families = [("braces", braces_family()), ("escapes", escapes_family()), ("fields", fields_family()),
                ("lines", lines_family()), ("random", random_family(random.Random(args.seed), args.random))]
    program_files.write_programs(args.out, unique_programs(families))


def unique_programs(families):
    """(name, text) of each family's modules, numbered within the family,
    leaving out a text that an earlier module already holds."""
    seen = set()
    for name, progs in families:
        n = 0
        for text in progs:
            if text in seen:
                continue
            seen.add(text)
            yield "%s_%05d%s" % (name, n, tags(text)), text
            n += 1


if __name__ == "__main__":
    main()
