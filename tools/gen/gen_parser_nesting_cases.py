#!/usr/bin/env python3
"""Writes tests/data/parser_nesting_cases.txt: where CPython's parser gives up.

    python3 tools/gen/gen_parser_nesting_cases.py

For each nesting shape (a chain of unary minuses, of "not", of "**", of
lambdas, ...; some inside K brackets of one form: list and tuple items,
call arguments, subscripts, comprehensions, f-string fields, ...; chains of
"elif" in several blocks and with several last statements) it finds, under
CPython 3.12.1 and 3.13.0 (pyenv) and 3.14 (pyodide), the smallest count N
for which ast.parse raises MemoryError ("Parser stack overflowed - Python
source too complex to parse"), checks that the three versions agree, and
writes "SHAPE N" lines. A RecursionError raised
while building Python's ast objects counts as parsed: the parser accepted it.
"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "parser_nesting_cases.txt")

ORACLE = r'''
import ast, sys
K = 100


def wrap(opener, count, body, closer):
    return opener * count + body + closer * count


def elifs(head, indent, n, tail="", body="pass", condition="a"):
    """`head`, then "if a: pass" and n lines "elif CONDITION: BODY" at
    `indent`, then `tail`."""
    return head + indent + "if a: pass\n" + (indent + "elif %s: %s\n" % (condition, body)) * n + tail


SHAPES = {
    "minus": lambda n: "-" * n + "1",
    "not": lambda n: "not " * n + "1",
    "pow": lambda n: "**".join(["2"] * n),
    "lambda": lambda n: "lambda: " * n + "1",
    "ifexp": lambda n: "1 if 2 else " * n + "1",
    "paren100_minus": lambda n: "(" * K + "-" * n + "1" + ")" * K,
    "list100_minus": lambda n: "[" * K + "-" * n + "1" + "]" * K,
    "call100_minus": lambda n: "f(" * K + "-" * n + "1" + ")" * K,
    # Inside brackets (199 is the most the tokenizer allows), per form.
    "paren199_minus": lambda n: wrap("(", 199, "-" * n + "1", ")"),
    "list_item199_minus": lambda n: wrap("[a,", 199, "-" * n + "1", "]"),
    "tuple_item199_minus": lambda n: wrap("(a,", 199, "-" * n + "1", ")"),
    "set_item199_minus": lambda n: wrap("{a,", 199, "-" * n + "1", "}"),
    "dict_entry100_minus": lambda n: wrap("{a:b,c:", K, "-" * n + "1", "}"),
    "dict_unpack100_minus": lambda n: wrap("{**", K, "-" * n + "1", "}"),
    "star_item100_minus": lambda n: wrap("[*", K, "-" * n + "1", "]"),
    "call_arg100_minus": lambda n: wrap("f(a,", K, "-" * n + "1", ")"),
    "call_keyword100_minus": lambda n: wrap("f(a=", K, "-" * n + "1", ")"),
    "call_star_after_keyword100_minus": lambda n: wrap("f(a=1,*", K, "-" * n + "1", ")"),
    "call_unpack_after_arg100_minus": lambda n: wrap("f(a,**", K, "-" * n + "1", ")"),
    "subscript_item100_minus": lambda n: wrap("x[a,", K, "-" * n + "1", "]"),
    "slice_step100_minus": lambda n: wrap("x[a::", K, "-" * n + "1", "]"),
    "listcomp100_minus": lambda n: wrap("[x for x in ", K, "-" * n + "1", "]"),
    "listcomp_if100_minus": lambda n: wrap("[x for x in y if ", K, "-" * n + "1", "]"),
    "call_genexp100_minus": lambda n: wrap("f(x for x in ", K, "-" * n + "1", ")"),
    "lambda_body100_minus": lambda n: wrap("(lambda: ", K, "-" * n + "1", ")"),
    "comparison100_minus": lambda n: wrap("(a<", K, "-" * n + "1", ")"),
    "fstring100_minus": lambda n: wrap("f'{", K, "-" * n + "1", "}'"),
    "fstring_spec10_minus": lambda n: wrap("f'{x:{", 10, "-" * n + "1", "}}'"),
    "assigned100_minus": lambda n: "y = " + wrap("[a,", K, "-" * n + "1", "]"),
    "paren_call_minus": lambda n: "(f(" + "-" * n + "1))",
    # Statement contexts and atoms outside brackets.
    "if_minus": lambda n: "if " + "-" * n + "1: pass",
    "for_minus": lambda n: "for x in " + "-" * n + "1: pass",
    "augmented_minus": lambda n: "y += " + "-" * n + "1",
    "tuple_minus": lambda n: "1, " + "-" * n + "1",
    "name_minus": lambda n: "-" * n + "x",
    "string_minus": lambda n: "-" * n + "'s'",
    "fstring_minus": lambda n: "-" * n + "f's'",
    "annotated_value_minus": lambda n: "y: int = " + "-" * n + "1",
    "lambda_default100_minus": lambda n: wrap("(lambda a=", K, "-" * n + "1", ": 1)"),
    "decorator_minus": lambda n: "@" + "-" * n + "1\ndef f(): pass",
    "parameter_default_minus": lambda n: "def f(a=" + "-" * n + "1): pass",
    "parameter_annotation_minus": lambda n: "def f(a: " + "-" * n + "1): pass",
    "return_annotation_minus": lambda n: "def f() -> " + "-" * n + "1: pass",
    "match_subject_minus": lambda n: "match a, " + "-" * n + "1:\n case 1: pass",
    # Statements inside blocks.
    "def_body_minus": lambda n: "def f():\n return " + "-" * n + "1",
    "nested_if_minus": lambda n: "if 1:\n if 2: " + "-" * n + "1",
    "except_body_minus": lambda n: "try: pass\nexcept:\n " + "-" * n + "1",
    "case_body_minus": lambda n: "match a:\n case 1:\n  " + "-" * n + "1",
    "class_for_while_with_minus": lambda n: (
        "class C:\n for a in b:\n  while 1:\n   with c:\n    " + "-" * n + "1"),
    # Chains of "elif": each nests one rule deeper, and the deepest point is
    # in the last one's body (or the "else" after it), which depends on the
    # statement there and on the blocks around the chain.
    "elif": lambda n: elifs("", "", n),
    "elif_else": lambda n: elifs("", "", n, "else: pass\n"),
    "def_elif_else": lambda n: elifs("def f():\n", "    ", n, "    else: pass\n"),
    "elif_indented": lambda n: "if a:\n pass\n" + "elif a:\n pass\n" * n,
    "elif_indented_else": lambda n: "if a:\n pass\n" + "elif a:\n pass\n" * n + "else:\n pass\n",
    "elif_comments": lambda n: "if a: pass\n" + "# c\n\nelif a: pass\n" * n,
    "class_elif": lambda n: elifs("class C:\n", " ", n),
    "for_elif": lambda n: elifs("for x in y:\n", " ", n),
    "while_elif_else": lambda n: elifs("while x:\n", " ", n, " else:\n  pass\n"),
    "with_elif": lambda n: elifs("with x:\n", " ", n),
    "try_elif": lambda n: elifs("try:\n", " ", n, "except: pass\n"),
    "nested_if_elif": lambda n: elifs("if b:\n", " ", n),
    "case_elif": lambda n: elifs("match x:\n case 1:\n", "  ", n),
    "for_else_elif": lambda n: elifs("for x in y: pass\nelse:\n", " ", n),
    "finally_elif": lambda n: elifs("try: pass\nfinally:\n", " ", n),
    "elif_return": lambda n: elifs("", "", n, body="return"),
    "elif_yield": lambda n: elifs("", "", n, body="yield"),
    "elif_yield_from": lambda n: elifs("", "", n, body="yield from x"),
    "elif_semicolons": lambda n: elifs("", "", n, body="pass; pass"),
    "elif_assign_number": lambda n: elifs("", "", n, body="x = 1"),
    "elif_annotation": lambda n: elifs("", "", n, body="x: int"),
    "elif_type_alias": lambda n: elifs("", "", n, body="type X = int"),
    "elif_empty_call": lambda n: elifs("", "", n, body="f()"),
    "elif_return_call": lambda n: elifs("", "", n, body="return f()"),
    "elif_raise_call": lambda n: elifs("", "", n, body="raise E()"),
    "elif_empty_list": lambda n: elifs("", "", n, body="[]"),
    "elif_call_condition": lambda n: elifs("", "", n, condition="f(x)"),
    "elif_block_def": lambda n: "if a: pass\n" + "elif a:\n def f(): pass\n" * n,
    "elif_block_try": lambda n: "if a: pass\n" + "elif a:\n try: pass\n except: pass\n" * n,
}

def overflows(src):
    try:
        ast.parse(src)
    except MemoryError:
        return True
    except (RecursionError, SyntaxError):
        pass
    return False

for name, make in SHAPES.items():
    lo, hi = 1, 8000
    assert overflows(make(hi)), name
    while lo < hi:
        mid = (lo + hi) // 2
        if overflows(make(mid)):
            hi = mid
        else:
            lo = mid + 1
    print(name, lo)
'''


def pyenv_python(version):
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    return os.path.join(prefix, "bin", "python" + version.rsplit(".", 1)[0])


def main():
    answers = [subprocess.run([pyenv_python(v), "-c", ORACLE], capture_output=True, text=True, check=True).stdout
               for v in ("3.12.1", "3.13.0")]
    # 3.14 through pyodide, with a stack large enough for its parser.
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "nesting_oracle.py")
        with open(script, "w") as f:
            f.write(ORACLE)
        answers.append(subprocess.run(["node", "--stack-size=8000", os.path.join(ROOT, "tools", "oracle", "py314.mjs"),
                                       script], capture_output=True, text=True, check=True).stdout)
    if len(set(answers)) != 1:
        sys.exit("3.12, 3.13 and 3.14 disagree:\n%s\n%s\n%s" % tuple(answers))
    with open(OUT, "w") as f:
        f.write(answers[0])
    print("wrote %s" % OUT, file=sys.stderr)


if __name__ == "__main__":
    main()
