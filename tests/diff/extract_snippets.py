#!/usr/bin/env python3
"""Extracts the source snippets of CPython's own test suites.

    extract_snippets.py OUT

The tests of CPython pass thousands of small programs as strings to
compile(), exec(), eval() and ast.parse(), and to the helpers that wrap them
(check_syntax_error, assertAllRaise, the _check_error of test_syntax, ...),
or keep them as `>>>` examples in strings (the doctests of test_syntax,
test_generators, ...): valid and invalid code that exercises every corner of
the grammar and of the compiler. This
script collects them from the test packages of CPython 3.12.1 and 3.13.0
(every .py file under Lib/test), each version reading its own files with its
own `ast` module, and writes the union as one file per snippet:

  OUT/snippets-DIGEST/NAME.py   one snippet (its bytes as the test gives them;
                                NAME is a digest of the bytes)
  OUT/snippets-DIGEST/index.tsv NAME, then where it came from (version,
                                file and line of the call)
  OUT/snippets.txt              the snippet paths, sorted by NAME

`difftest.py MODE --files OUT/snippets.txt` compares twfront with CPython on
them for any grammar version. A source argument is taken when it is a
constant expression of the test file: literals, their + and * and %-free
concatenations, dedent()/cleandoc()/encode() of them, and local names bound
to such values, including the elements of the literal list a `for` loop runs
over (see corpus_gen._evaluate). Helpers are found by what they do: a
function of the test file that passes one of its parameters as the source of
compile(), exec(), eval() or ast.parse() is a helper, and that parameter of
its calls is a source. Snippets longer than 100000 bytes, and strings that
cannot be encoded as UTF-8, are left out. The output depends only on the two
interpreters and this script.
"""

import hashlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Functions whose first argument is a source text: the builtins (also as
# builtins.NAME) and ast.parse (a bare `parse` is taken as imported from ast).
COMPILERS = {"compile", "exec", "eval", "parse"}
# Helpers defined elsewhere (test.support and the like) that take a source
# text, with the index of that argument (self not counted); the helpers of a
# test file itself are found by what they do, and `self.assertRaises(
# SyntaxError, compile, SRC, ...)` is handled on its own.
NAMED_HELPERS = {
    "check_syntax_error": 0, "check_syntax_warning": 0, "assertSyntaxError": 0, "_check_syntax_error": 0,
    "assert_syntax_error": 0, "assertRaisesSyntaxError": 0, "assertAllRaise": 2,
}
MAX_SNIPPET = 100000
# A file yields snippets only if its text holds one of these: an example, a
# compiling function (which every helper found in the file calls), or a
# named helper.
WORDS = (">>>",) + tuple(COMPILERS) + tuple(NAMED_HELPERS)


def _nodes(tree):
    """Every node of tree in the order of ast.walk, each with the functions
    that contain it, outermost first (a function's decorators, defaults and
    annotations count as inside it, as ast.walk(func) reads them). One walk
    serves every question the extraction asks of a file: walking each
    function again, and the module for each call, was most of its time."""
    import ast
    import collections
    functions = (ast.FunctionDef, ast.AsyncFunctionDef)
    out = []
    todo = collections.deque([(tree, ())])
    while todo:
        node, funcs = todo.popleft()
        out.append((node, funcs))
        inner = funcs + (node,) if isinstance(node, functions) else funcs
        for field in node._fields:
            value = getattr(node, field, None)
            if isinstance(value, ast.AST):
                todo.append((value, inner))
            elif isinstance(value, list):
                todo.extend((v, inner) for v in value if isinstance(v, ast.AST))
    return out


def _helpers(nodes):
    """{function name: index of its source parameter (self not counted)} for
    the functions of a module that compile, exec, eval or parse one of their
    parameters (in a nested function too). `nodes` is _nodes(tree)."""
    import ast
    functions = (ast.FunctionDef, ast.AsyncFunctionDef)
    # The names each function's calls compile, in walk order.
    compiled = {}
    for node, funcs in nodes:
        if not (funcs and isinstance(node, ast.Call) and node.args and _call_name(node) in COMPILERS):
            continue
        first = node.args[0]
        # compile(textwrap.dedent(src), ...) counts as well.
        while isinstance(first, ast.Call) and first.args and _call_name(first) in ("dedent", "cleandoc"):
            first = first.args[0]
        if isinstance(first, ast.Name):
            for f in funcs:
                compiled.setdefault(f, []).append(first.id)
    found = {}
    for func, _ in nodes:
        if not isinstance(func, functions) or func not in compiled:
            continue
        params = [a.arg for a in func.args.posonlyargs + func.args.args]
        if params and params[0] in ("self", "cls"):
            params = params[1:]
        for name in compiled[func]:
            if name in params:
                found.setdefault(func.name, params.index(name))
                break
    return found


class _Scope:
    """What a scope's calls need of its bindings: its assignments and for
    loops by line (for corpus_gen._bindings_before) and its for loops in
    walk order."""

    def __init__(self, node):
        self.node = node
        self.assigns = []
        self.loops = []

    def done(self):
        self.assigns.sort(key=lambda n: n.lineno)


def _bindings(module_names, scope, line):
    """The names a call at `line` of `scope` (a _Scope) can see: corpus_gen's
    bindings of the scope, the module's plain assignments, and a loop
    variable over a name bound to a literal list or tuple (`for src in
    CASES:`)."""
    import ast
    import corpus_gen
    names = dict(module_names)
    names.update(corpus_gen._bindings_before(scope.node, line, scope.assigns))
    for node in scope.loops:
        if (isinstance(node.target, ast.Name) and isinstance(node.iter, ast.Name)
                and node.lineno <= line <= node.end_lineno and len(names.get(node.iter.id, ())) == 1
                and isinstance(names[node.iter.id][0], (ast.List, ast.Tuple))):
            names[node.target.id] = list(names[node.iter.id][0].elts)
        # for src, expected in zip(CASES, RESULTS):
        if (isinstance(node.target, ast.Tuple) and isinstance(node.iter, ast.Call)
                and isinstance(node.iter.func, ast.Name) and node.iter.func.id == "zip"
                and node.lineno <= line <= node.end_lineno):
            for t, a in zip(node.target.elts, node.iter.args):
                if (isinstance(t, ast.Name) and isinstance(a, ast.Name) and len(names.get(a.id, ())) == 1
                        and isinstance(names[a.id][0], (ast.List, ast.Tuple))):
                    names[t.id] = list(names[a.id][0].elts)
    return names


def _call_name(call):
    """The called function's name; for the builtins and ast.parse, the name in
    COMPILERS (re.compile, tk.eval and the like get a name of their own)."""
    import ast
    f = call.func
    if isinstance(f, ast.Name):
        return "parse" if f.id == "parse" else f.id
    if not isinstance(f, ast.Attribute):
        return None
    owner = f.value.id if isinstance(f.value, ast.Name) else None
    if f.attr in COMPILERS and not (owner == "builtins" or (owner == "ast" and f.attr == "parse")):
        return "other." + f.attr
    return f.attr


def extract_file(path):
    """[(line, source)] of one test file: str or bytes values."""
    import ast
    import corpus_gen
    try:
        text = open(path, encoding="utf-8").read()
        # Most files name none of the functions and hold no example: no
        # need to parse them. (An identifier of other letters can normalise
        # to one of the names; only ASCII text is passed over.)
        if text.isascii() and not any(word in text for word in WORDS):
            return []
        tree = ast.parse(text)
    except (SyntaxError, ValueError, UnicodeDecodeError, RecursionError, MemoryError):
        return []  # the deliberately broken files of the test package
    nodes = _nodes(tree)
    helpers = dict(NAMED_HELPERS)
    helpers.update(_helpers(nodes))
    out = []
    # The `>>>` examples of the docstrings and of module-level strings
    # (test_syntax, test_generators, test_genexps and the like keep code there).
    import doctest
    parser = doctest.DocTestParser()
    for node, _ in nodes:
        if isinstance(node, ast.Constant) and isinstance(node.value, str) and ">>>" in node.value:
            try:
                examples = parser.get_examples(node.value)
            except ValueError:
                continue  # a malformed example (doctest's own tests)
            for ex in examples:
                out.append((node.lineno + ex.lineno, ex.source))
    module_names = {}
    for node in tree.body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            module_names[node.targets[0].id] = [node.value]
    # A call inside functions sees the bindings of the outermost of them; the
    # rest the module's. Calls are taken function by function (outermost
    # functions in walk order), then the module's own, each in walk order.
    module = _Scope(tree)
    scopes = {}
    calls = {}
    for node, funcs in nodes:
        if isinstance(node, (ast.Assign, ast.For)):
            for scope in (module, scopes.get(funcs[0]) if funcs else None):
                if scope is not None:
                    scope.assigns.append(node)
                    if isinstance(node, ast.For):
                        scope.loops.append(node)
        elif not funcs and isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            scopes[node] = _Scope(node)
        elif isinstance(node, ast.Call):
            calls.setdefault(scopes[funcs[0]] if funcs else module, []).append(node)
    for scope in list(scopes.values()) + [module]:
        scope.done()
        for node in calls.get(scope, ()):
            name = _call_name(node)
            args = [a for a in node.args if not (isinstance(a, ast.Name) and a.id == "self")]
            arg = None
            if name in COMPILERS and args:
                arg = args[0]
            elif name in helpers and len(args) > helpers[name]:
                arg = args[helpers[name]]
            elif (name == "assertRaises" and len(args) >= 3 and isinstance(args[1], ast.Name)
                  and args[1].id in COMPILERS):
                arg = args[2]
            if arg is None or isinstance(arg, ast.Starred):
                continue
            try:
                values = corpus_gen._sources(arg, _bindings(module_names, scope, node.lineno))
            except (RecursionError, MemoryError, ValueError, TypeError):
                continue
            for v in values:
                if isinstance(v, (str, bytes)) and v and len(v) <= MAX_SNIPPET:
                    out.append((node.lineno, v))
    return out


def worker(test_dir, out_tsv):
    """Writes "LINE-ORIGIN \\t repr(source)" rows for every snippet of the test
    package at test_dir."""
    sys.path.insert(0, HERE)
    minor = "%d.%d" % sys.version_info[:2]
    with open(out_tsv, "w", encoding="utf-8") as f:
        for d, dirs, names in os.walk(test_dir):
            dirs[:] = sorted(x for x in dirs if x != "__pycache__")
            for n in sorted(names):
                if not n.endswith(".py"):
                    continue
                path = os.path.join(d, n)
                rel = os.path.relpath(path, test_dir)
                for line, src in extract_file(path):
                    f.write("%s %s:%d\t%s\n" % (minor, rel, line, ascii(src)))


def encode(src):
    if isinstance(src, bytes):
        return src
    try:
        return src.encode("utf-8")
    except UnicodeEncodeError:
        return None  # a lone surrogate: no file can hold it


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        return worker(sys.argv[2], sys.argv[3])
    import argparse
    import ast
    import concurrent.futures
    sys.path.insert(0, HERE)
    import difftest
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    args = ap.parse_args()
    out_root = os.path.abspath(args.out)
    os.makedirs(out_root, exist_ok=True)
    tag = "tmp%d" % os.getpid()

    def extract(version):
        python = difftest.pyenv_python(version)
        minor = version.rsplit(".", 1)[0]
        test_dir = os.path.join(os.path.dirname(os.path.dirname(python)), "lib", "python" + minor, "test")
        tsv = os.path.join(out_root, "raw-%s.%s.tsv" % (minor, tag))
        proc = subprocess.run([python, os.path.abspath(__file__), "--worker", test_dir, tsv],
                              capture_output=True, text=True)
        if proc.returncode != 0:
            raise SystemExit("extraction under %s failed: %s" % (version, proc.stderr[-3000:]))
        rows = []
        with open(tsv, encoding="utf-8") as f:
            for line in f:
                origin, _, value = line.rstrip("\n").partition("\t")
                rows.append((origin, ast.literal_eval(value)))
        os.remove(tsv)
        return rows

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        rows = [r for part in pool.map(extract, ["3.12.1", "3.13.0"]) for r in part]

    snippets = {}
    per_version = {}
    for origin, src in rows:
        data = encode(src)
        if data is None:
            continue
        name = hashlib.sha1(data).hexdigest()[:16] + ".py"
        snippets.setdefault(name, (origin, data))
        per_version.setdefault(origin.split(" ", 1)[0], set()).add(name)

    h = hashlib.sha256()
    for name in sorted(snippets):
        h.update(name.encode() + b"\0" + snippets[name][1] + b"\0")
    final = os.path.join(out_root, "snippets-" + h.hexdigest()[:12])
    if not os.path.isdir(final):
        tmp = final + "." + tag
        os.makedirs(tmp)
        with open(os.path.join(tmp, "index.tsv"), "w", encoding="utf-8") as idx:
            for name in sorted(snippets):
                origin, data = snippets[name]
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(data)
                idx.write("%s\t%s\n" % (name, origin))
        try:
            os.rename(tmp, final)
        except OSError:
            shutil.rmtree(tmp, ignore_errors=True)  # another run wrote the same corpus
    for other in os.listdir(out_root):
        p = os.path.join(out_root, other)
        if other.startswith("snippets-") and p != final and os.path.isdir(p) and "." not in other:
            shutil.rmtree(p, ignore_errors=True)
    with open(os.path.join(out_root, "snippets.txt"), "w", encoding="utf-8") as f:
        f.write("".join(os.path.join(final, n) + "\n" for n in sorted(snippets)))
    print("%d snippets (%s)" % (len(snippets), ", ".join(
        "%d from the %s tests" % (len(v), k) for k, v in sorted(per_version.items()))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
