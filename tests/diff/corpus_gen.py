#!/usr/bin/env python3
"""Builds the syntax-error corpora of the differential dump tests.

    corpus_gen.py OUT [--minor N]... [--mutations COUNT] [--sample-mutations COUNT]

Writes one snippet per file under OUT, and for each version N the lists
OUT/tests-N.txt and OUT/mutations-N.txt that `difftest.py dump --files` reads:

  tests-N      every source text that CPython's own test files compile in the
               hope of a SyntaxError: the `>>>` examples of test_syntax.py, the
               sources of the check/_check_error/check_syntax_error helpers
               (test_exceptions' offset table among them), the
               assertAllRaise(SyntaxError, ...) lists of test_fstring.py, the
               syntax-error tests of test_patma.py, test_type_params.py and
               test_positional_only_arg.py, plus the committed hand-written
               cases of corpus/extra.txt. They come from the test package of
               that version's own standard library; pyodide's 3.14 has none,
               so 3.14 reuses the 3.13 extraction.
  mutations-N  single-token mutations (drop, duplicate, or swap with the next
               token) of small statements of that version's standard library,
               chosen with a fixed seed. With --sample-mutations COUNT a run
               that is not a full one (TW_FULL=1) writes only the first COUNT
               of them: the same mutations, a fixed sample.
  tmut-N       only with --mutate-tests PER, for exploration: PER single-token
               mutations of each tests-N snippet (about 3% of them still
               differ at the time of writing, the richest vein).
  replace-N    only with --replace COUNT, for exploration (no test reads them):
               a token replaced by, or preceded by, a keyword, operator or
               small expression; they reach many more of CPython's messages.

Each extraction runs under the interpreter of its version (this same script,
with --worker), so the test files and the tokenizer match the grammar. The
snippets of one corpus land in a folder named after a digest of their
contents: the oracle answers that difftest.py caches by file name can never
belong to an older corpus. Every folder has an index.tsv that says where each
snippet came from. The output depends only on the interpreters and this script.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXTRA = os.path.join(HERE, "corpus", "extra.txt")

# The test files, with the short name their snippets carry.
TEST_FILES = [
    ("syntax", "test_syntax.py"),
    ("exceptions", "test_exceptions.py"),
    ("fstring", "test_fstring.py"),
    ("patma", "test_patma.py"),
    ("typeparams", "test_type_params.py"),
    ("posonly", "test_positional_only_arg.py"),
]

# Helpers of those files whose first source argument is compiled and expected
# to fail, with what the helper does to the text before compiling it.
HELPERS = {
    "check": None, "ckmsg": None, "_check_error": None, "check_syntax_error": None,
    "assertSyntaxError": None, "_check_syntax_error": None,
    "assert_syntax_error": "cleandoc", "assertRaisesSyntaxError": "newline",
}
SYNTAX_ERRORS = {"SyntaxError", "IndentationError", "TabError"}
COMPILERS = {"eval", "exec", "compile", "parse", "run_code"}
MAX_SNIPPET = 100000


# ---------------------------------------------------------------- worker side
# Runs under the interpreter of the version (3.12, 3.13 or pyodide's 3.14).

def _evaluate(node, names, depth=0):
    """The value of a constant expression of a test file, or None: literals,
    + and * of them, dedent/cleandoc/encode calls and local names bound to such
    values (names maps a name to its assigned value nodes)."""
    import ast
    import inspect
    import textwrap
    if depth > 20:
        return None
    ev = lambda n: _evaluate(n, names, depth + 1)
    if isinstance(node, ast.Constant) and isinstance(node.value, (str, bytes, int)):
        return node.value
    if isinstance(node, (ast.List, ast.Tuple)):
        return [v for v in map(ev, node.elts) if v is not None]
    if isinstance(node, ast.JoinedStr):
        parts = []
        for v in node.values:
            if isinstance(v, ast.FormattedValue):
                if v.conversion != -1 or v.format_spec is not None:
                    return None
                v = ev(v.value)
            else:
                v = ev(v)
            if not isinstance(v, (str, int)):
                return None
            parts.append(str(v))
        return "".join(parts)
    if isinstance(node, ast.BinOp) and isinstance(node.op, (ast.Add, ast.Mult)):
        a, b = ev(node.left), ev(node.right)
        if a is None or b is None:
            return None
        if isinstance(node.op, ast.Add):
            return a + b if type(a) is type(b) else None
        if isinstance(a, int) == isinstance(b, int) or isinstance(a, list) or isinstance(b, list):
            return None
        text, n = (b, a) if isinstance(a, int) else (a, b)
        return text * n if len(text) * n <= MAX_SNIPPET else None
    if isinstance(node, ast.Call) and not node.keywords:
        f = node.func
        fname = f.attr if isinstance(f, ast.Attribute) else f.id if isinstance(f, ast.Name) else None
        if fname in ("dedent", "cleandoc") and len(node.args) == 1:
            v = ev(node.args[0])
            if isinstance(v, str):
                return textwrap.dedent(v) if fname == "dedent" else inspect.cleandoc(v)
        if isinstance(f, ast.Attribute) and fname in ("encode", "strip", "lstrip", "rstrip") and not node.args:
            v = ev(f.value)
            if isinstance(v, str) or (isinstance(v, bytes) and fname != "encode"):
                return getattr(v, fname)()
    if isinstance(node, ast.Name) and node.id in names:
        values = [ev(v) for v in names[node.id]]
        if len(values) == 1:
            return values[0]
    return None


def _sources(node, names):
    """The source texts of node (one value, or the elements of a list), once
    for every combination of the values of the loop variables it uses."""
    import ast
    import itertools
    used = {n.id for n in ast.walk(node) if isinstance(n, ast.Name)}
    loops = sorted(n for n in used if n in names and len(names[n]) > 1)
    out = []
    for combo in itertools.islice(itertools.product(*[names[n] for n in loops]), 100):
        env = dict(names)
        env.update({n: [v] for n, v in zip(loops, combo)})
        v = _evaluate(node, env)
        out.extend(v if isinstance(v, list) else [v])
    return out


def _call_name(call):
    import ast
    f = call.func
    return f.attr if isinstance(f, ast.Attribute) else f.id if isinstance(f, ast.Name) else None


def _is_syntax_error(node):
    import ast
    if isinstance(node, ast.Tuple):
        return any(_is_syntax_error(e) for e in node.elts)
    return isinstance(node, ast.Name) and node.id in SYNTAX_ERRORS


def _bindings_before(func, line, assigns=None):
    """The bindings of func as seen from a statement at line: for plain
    assignments the last one before it, for loops every element. `assigns`,
    when given, holds func's Assign and For nodes in the order of ast.walk
    sorted by line (a caller asking for many lines walks func once)."""
    import ast
    names = {}
    if assigns is None:
        assigns = sorted((n for n in ast.walk(func) if isinstance(n, (ast.Assign, ast.For))), key=lambda n: n.lineno)
    for node in assigns:
        if node.lineno > line:
            break
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            names[node.targets[0].id] = [node.value]
        elif isinstance(node, ast.For) and isinstance(node.target, ast.Name) and node.end_lineno >= line:
            if isinstance(node.iter, (ast.List, ast.Tuple)):
                names[node.target.id] = list(node.iter.elts)
            elif isinstance(node.iter, ast.Constant) and isinstance(node.iter.value, str):
                names[node.target.id] = [ast.Constant(c) for c in node.iter.value]
    return names


def extract_test_file(path):
    """[(line, source)] for one CPython test file, in source order."""
    import ast
    import doctest
    text = open(path, encoding="utf-8").read()
    tree = ast.parse(text)
    found = []

    # Doctest examples of every docstring.
    parser = doctest.DocTestParser()
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)) and node.body:
            first = node.body[0]
            if (isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant)
                    and isinstance(first.value.value, str) and ">>>" in first.value.value):
                for ex in parser.get_examples(first.value.value):
                    found.append((first.lineno + ex.lineno, ex.source))

    # Sources handed to the syntax-error helpers and to compile/eval/exec inside
    # `with self.assertRaises(SyntaxError)` blocks.
    funcs = [n for n in ast.walk(tree) if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))]
    seen_calls = set()
    for func in funcs:
        guarded = set()
        for node in ast.walk(func):
            if isinstance(node, (ast.With, ast.AsyncWith)) and any(
                    isinstance(i.context_expr, ast.Call) and (_call_name(i.context_expr) or "").startswith("assertRaises")
                    and i.context_expr.args and _is_syntax_error(i.context_expr.args[0]) for i in node.items):
                for inner in node.body:
                    for c in ast.walk(inner):
                        if isinstance(c, ast.Call) and _call_name(c) in COMPILERS and c.args:
                            guarded.add(id(c))
        for node in ast.walk(func):
            if not isinstance(node, ast.Call) or id(node) in seen_calls:
                continue
            name = _call_name(node)
            arg, transform = None, None
            if name in HELPERS:
                args = [a for a in node.args if not (isinstance(a, ast.Name) and a.id == "self")]
                arg, transform = (args[0] if args else None), HELPERS[name]
            elif name == "assertAllRaise" and len(node.args) >= 3 and _is_syntax_error(node.args[0]):
                arg = node.args[2]
            elif (name == "assertRaises" and len(node.args) >= 3 and _is_syntax_error(node.args[0])
                  and isinstance(node.args[1], ast.Name) and node.args[1].id in COMPILERS):
                arg = node.args[2]
            elif id(node) in guarded:
                arg = node.args[0]
            if arg is None:
                continue
            seen_calls.add(id(node))
            for src in _sources(arg, _bindings_before(func, node.lineno)):
                if isinstance(src, bytes):
                    try:
                        src = src.decode("utf-8")
                    except UnicodeDecodeError:
                        continue  # a test of the codecs, not of the parser
                if not isinstance(src, str) or len(src) > MAX_SNIPPET:
                    continue
                if transform == "cleandoc":
                    import inspect
                    src = inspect.cleandoc(src)
                elif transform == "newline":
                    src += "\n"
                found.append((node.lineno, src))
    found.sort(key=lambda x: x[0])
    return found


def worker_tests(test_dir, out):
    """Snippets of the CPython test files in test_dir."""
    rows, seen = [], set()
    for short, fname in TEST_FILES:
        path = os.path.join(test_dir, fname)
        if not os.path.exists(path):
            continue
        per_line = {}
        for line, src in extract_test_file(path):
            if src in seen:
                continue
            seen.add(src)
            k = per_line.get(line, 0)
            per_line[line] = k + 1
            rows.append(("%s-L%d%s.py" % (short, line, "" if k == 0 else "-%d" % k), "%s:%d" % (fname, line), src))
    write_rows(out, rows)


def parse_extra(path):
    """The hand-written cases: blocks that start with a line "#### NAME FLAG...";
    the flags crlf, cr and nul rewrite line ends and "\\0"."""
    rows, head, lines = [], None, []

    def finish():
        name, flags = head[0], head[1:]
        text = "\n".join(lines).rstrip("\n") + "\n"
        if "nul" in flags:
            text = text.replace("\\0", "\0")
        if "crlf" in flags:
            text = text.replace("\n", "\r\n")
        elif "cr" in flags:
            text = text.replace("\n", "\r")
        rows.append((name, text))

    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith("#### "):
            if head is not None:
                finish()
            head, lines = line[5:].split(), []
        elif head is not None:
            lines.append(line)
    if head is not None:
        finish()
    return rows


def statement_snippets(text, max_lines, max_bytes):
    """Source texts of the statements of a module (nested ones dedented) that
    are short enough, each made of whole lines. The texts are not checked:
    a statement that shares its lines with another one may not parse alone."""
    import ast
    try:
        tree = ast.parse(text)
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return []
    lines = text.splitlines(keepends=True)
    out = []
    todo = list(tree.body)
    while todo:
        node = todo.pop()
        for field in ("body", "orelse", "finalbody", "handlers", "cases"):
            for child in getattr(node, field, ()):
                todo.extend(child.body if isinstance(child, (ast.excepthandler, ast.match_case)) else [child])
        first = min([node.lineno] + [d.lineno for d in getattr(node, "decorator_list", [])])
        if node.end_lineno - first + 1 > max_lines:
            continue
        chunk = lines[first - 1:node.end_lineno]
        if not chunk:
            continue
        prefix = chunk[0][:len(chunk[0]) - len(chunk[0].lstrip(" \t"))]
        if any(l.strip() and not l.startswith(prefix) for l in chunk):
            continue
        src = "".join(l[len(prefix):] if l.startswith(prefix) else l for l in chunk)
        if not src.endswith("\n"):
            src += "\n"
        if len(src.encode("utf-8", "surrogatepass")) > max_bytes or not src.strip():
            continue
        out.append((first, src))
    out.sort()
    return out


def parses(src):
    import ast
    try:
        ast.parse(src)
        return True
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return False


def token_spans(src):
    """(kind name, start offset, end offset) of the tokens of src that a
    mutation may touch."""
    import io
    import token
    import tokenize
    starts = [0]
    for line in src.splitlines(keepends=True):
        starts.append(starts[-1] + len(line))
    spans = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(src).readline):
            kind = token.tok_name[tok.type]
            if kind in ("ENDMARKER", "INDENT", "DEDENT", "NL", "COMMENT"):
                continue
            s = starts[tok.start[0] - 1] + tok.start[1]
            e = starts[tok.end[0] - 1] + tok.end[1]
            if 0 <= s < e <= len(src):
                spans.append((kind, s, e))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return []
    return spans


def _word(c):
    return c.isalnum() or c == "_"


# What the exploratory "replace" corpora put in place of a token, or before it.
VOCABULARY = ["(", ")", "[", "]", "{", "}", ":", ",", ";", ".", "=", "==", ":=", "*", "**", "/", "->", "@",
              "|", "if", "else", "elif", "for", "in", "not", "is", "lambda", "yield", "await", "async", "def",
              "class", "return", "pass", "import", "from", "as", "with", "try", "except", "finally", "del",
              "global", "match", "case", "type", "_", "True", "None", "1", "'s'", "f'{x}'", "x", "...", "\\",
              "!", "?", "$", "else:", "print"]


def replace_or_insert(src, spans, rng):
    """One exploratory mutation: a token replaced by a word of VOCABULARY, or
    that word inserted before it."""
    i = rng.randrange(len(spans))
    _, s, e = spans[i]
    word = rng.choice(VOCABULARY)
    if rng.random() < 0.5:
        return "replace", i, src[:s] + word + src[e:]
    return "insert", i, src[:s] + word + " " + src[s:]


def mutate(src, spans, rng):
    """One mutation of src, or None: ("drop"|"dup"|"swap", token index, text)."""
    op = rng.choice(("drop", "dup", "swap"))
    i = rng.randrange(len(spans))
    kind, s, e = spans[i]
    if op == "drop":
        if kind == "NEWLINE":
            return op, i, src[:s] + " " + src[e:]
        glue = " " if s > 0 and e < len(src) and _word(src[s - 1]) and _word(src[e]) else ""
        return op, i, src[:s] + glue + src[e:]
    if kind == "NEWLINE":
        return None
    if op == "dup":
        return op, i, src[:e] + " " + src[s:e] + src[e:]
    if i + 1 >= len(spans) or spans[i + 1][0] == "NEWLINE":
        return None
    _, s2, e2 = spans[i + 1]
    return op, i, src[:s] + src[s2:e2] + src[e:s2] + src[s:e] + src[e2:]


def worker_mutations(list_file, root, out, count, seed, ops="single"):
    import random
    files = [l.rstrip("\n") for l in open(list_file, encoding="utf-8") if l.strip()]
    rng = random.Random(seed)
    # A few hundred files give enough variety; parsing all of them would cost
    # more than the rest of the test run.
    files = rng.sample(files, min(300, len(files)))
    rows, seen, cache = [], set(), {}
    attempts = 0
    while len(rows) < count and attempts < count * 50:
        attempts += 1
        path = files[rng.randrange(len(files))]
        if path not in cache:
            try:
                text = open(path, encoding="utf-8").read()
            except (UnicodeDecodeError, OSError):
                text = ""
            cache[path] = statement_snippets(text, 12, 600) if len(text) < 400000 else []
        snippets = cache[path]
        if not snippets:
            continue
        k = rng.randrange(len(snippets))
        line, src = snippets[k]
        if not parses(src):
            snippets.pop(k)
            continue
        spans = token_spans(src)
        if not spans:
            continue
        m = mutate(src, spans, rng) if ops == "single" else replace_or_insert(src, spans, rng)
        if m is None or m[2] == src or m[2] in seen:
            continue
        seen.add(m[2])
        op, i, text = m
        rel = os.path.relpath(path, root)
        rows.append(("%s%04d.py" % ("m" if ops == "single" else "r", len(rows)), "%s:%d %s token %d" % (rel, line, op, i), text))
    write_rows(out, rows)


def worker_test_mutations(list_file, out, per, seed):
    """Mutations of the test snippets themselves: `per` single-token
    mutations of each snippet of list_file."""
    import random
    rng = random.Random(seed)
    rows, seen = [], set()
    for path in [l.rstrip("\n") for l in open(list_file, encoding="utf-8") if l.strip()]:
        src = open(path, encoding="utf-8", errors="surrogatepass", newline="").read()
        spans = token_spans(src)
        for _ in range(per if spans else 0):
            m = mutate(src, spans, rng)
            if m is None or m[2] == src or m[2] in seen:
                continue
            seen.add(m[2])
            rows.append(("t%05d.py" % len(rows), "%s %s token %d" % (os.path.basename(path), m[0], m[1]), m[2]))
    write_rows(out, rows)


def write_rows(out, rows):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "index.tsv"), "w", encoding="utf-8") as idx:
        for name, origin, src in rows:
            with open(os.path.join(out, name), "w", encoding="utf-8", errors="surrogatepass", newline="") as f:
                f.write(src)
            idx.write("%s\t%s\n" % (name, origin))


def worker_main(argv):
    if argv[0] == "tests":
        worker_tests(argv[1], argv[2])
    elif argv[0] == "test-mutations":
        worker_test_mutations(argv[1], argv[2], int(argv[3]), argv[4])
    elif argv[0] == "mutations":
        worker_mutations(argv[1], argv[2], argv[3], int(argv[4]), argv[5], *argv[6:])
    else:
        raise SystemExit("unknown worker " + argv[0])


# ---------------------------------------------------------------- driver side

def settle(tmp, out_root, name):
    """Moves a finished corpus folder to OUT/NAME-DIGEST and returns its sorted
    snippet paths; stale folders of the same corpus are removed."""
    h = hashlib.sha256()
    names = sorted(n for n in os.listdir(tmp) if n.endswith(".py"))
    for n in names + ["index.tsv"]:
        h.update(n.encode() + b"\0" + open(os.path.join(tmp, n), "rb").read() + b"\0")
    final = os.path.join(out_root, "%s-%s" % (name, h.hexdigest()[:12]))
    if os.path.isdir(final):
        shutil.rmtree(tmp)
    else:
        os.rename(tmp, final)
    for other in os.listdir(out_root):
        p = os.path.join(out_root, other)
        if other.startswith(name + "-") and other[len(name) + 1:].isalnum() and p != final and os.path.isdir(p):
            shutil.rmtree(p, ignore_errors=True)
    return [os.path.join(final, n) for n in names]


def write_list(out_root, name, paths):
    with open(os.path.join(out_root, name + ".txt"), "w", encoding="utf-8") as f:
        f.write("".join(p + "\n" for p in paths))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        return worker_main(sys.argv[2:])
    sys.path.insert(0, HERE)
    import concurrent.futures
    import difftest
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--minor", type=int, action="append", choices=(12, 13, 14))
    ap.add_argument("--mutations", type=int, default=10000, help="mutated snippets per version")
    ap.add_argument("--sample-mutations", type=int, metavar="COUNT",
                    help="only the first COUNT mutations unless this is a full run (TW_FULL=1); the "
                         "refusals wanted of them (--min-refusals) shrink in proportion")
    ap.add_argument("--replace", type=int, default=0,
                    help="also write exploratory corpora replace-N of this many token replacements and insertions")
    ap.add_argument("--mutate-tests", type=int, default=0, metavar="PER",
                    help="also write exploratory corpora tmut-N: PER mutations of each test snippet")
    ap.add_argument("--cache", default=os.path.join(difftest.ROOT, "build", "oracle-cache"))
    ap.add_argument("--min-refusals", type=int, nargs=2, metavar=("TESTS", "MUTATIONS"),
                    help="ask the oracles and fail unless each corpus has at least this many refusals")
    args = ap.parse_args()
    minors = args.minor or [12, 13, 14]
    wanted = args.min_refusals
    if args.sample_mutations is not None and not difftest.full_run() and args.sample_mutations < args.mutations:
        # The generator stops at the count, so these are the full run's first ones.
        if wanted:
            wanted = [wanted[0], -(-wanted[1] * args.sample_mutations // args.mutations)]
        args.mutations = args.sample_mutations
    out_root = os.path.abspath(args.out)
    os.makedirs(out_root, exist_ok=True)
    me = os.path.abspath(__file__)
    tag = "tmp%d" % os.getpid()

    def run(minor, argv):
        proc = subprocess.run(difftest.oracle_command(minor) + [me, "--worker"] + argv, capture_output=True, text=True)
        if proc.returncode != 0:
            raise SystemExit("corpus worker for 3.%d failed: %s" % (minor, proc.stderr[-3000:]))

    def tests_of(minor):
        tmp = os.path.join(out_root, "tests-%d.%s" % (minor, tag))
        python = difftest.pyenv_python({12: "3.12.1", 13: "3.13.0"}[minor])
        run(minor, ["tests", os.path.join(os.path.dirname(os.path.dirname(python)), "lib", "python3.%d" % minor, "test"), tmp])
        return settle(tmp, out_root, "tests-%d" % minor)

    def mutations_of(minor, kind="mutations"):
        files = difftest.stdlib_files(minor, args.cache)
        lst = os.path.join(out_root, "stdlib-%d-%s.%s.txt" % (minor, kind, tag))
        with open(lst, "w", encoding="utf-8") as f:
            f.write("".join(p + "\n" for p in files))
        tmp = os.path.join(out_root, "%s-%d.%s" % (kind, minor, tag))
        argv = ["mutations", lst, os.path.commonpath(files), tmp]
        if kind == "mutations":
            argv += [str(args.mutations), "errcorpus-3.%d" % minor]
        else:
            argv += [str(args.replace), "errcorpus-replace-3.%d" % minor, "replace"]
        try:
            run(minor, argv)
        finally:
            os.remove(lst)
        return settle(tmp, out_root, "%s-%d" % (kind, minor))

    # pyodide's 3.14 has no test package: 3.14 takes the 3.13 extraction.
    test_minors = sorted({min(m, 13) for m in minors})
    with concurrent.futures.ThreadPoolExecutor(len(test_minors) + len(minors)) as pool:
        tests = dict(zip(test_minors, pool.map(tests_of, test_minors)))
        mutations = dict(zip(minors, pool.map(mutations_of, minors)))
        if args.replace:
            for minor, paths in zip(minors, pool.map(lambda m: mutations_of(m, "replace"), minors)):
                write_list(out_root, "replace-%d" % minor, paths)

    # The hand-written cases, the same text for every version.
    tmp = os.path.join(out_root, "extra." + tag)
    write_rows(tmp, [(name + ".py", "extra.txt", src) for name, src in parse_extra(EXTRA)])
    extra = settle(tmp, out_root, "extra")

    if args.mutate_tests:
        def tmut_of(minor):
            tmp = os.path.join(out_root, "tmut-%d.%s" % (minor, tag))
            run(minor, ["test-mutations", os.path.join(out_root, "tests-%d.txt" % minor), tmp, str(args.mutate_tests),
                        "errcorpus-tmut-3.%d" % minor])
            write_list(out_root, "tmut-%d" % minor, settle(tmp, out_root, "tmut-%d" % minor))
        for minor in minors:
            write_list(out_root, "tests-%d" % minor, tests[min(minor, 13)] + extra)
        with concurrent.futures.ThreadPoolExecutor(len(minors)) as pool:
            list(pool.map(tmut_of, minors))

    failed = False
    for minor in minors:
        lists = {"tests": tests[min(minor, 13)] + extra, "mutations": mutations[minor]}
        for kind, paths in lists.items():
            write_list(out_root, "%s-%d" % (kind, minor), paths)
            line = "3.%d %s: %d snippets" % (minor, kind, len(paths))
            if wanted:
                answers = difftest.oracle_answers("dump", minor, paths, 2, args.cache)
                refused = sum(1 for a in answers.values() if a.startswith("error:"))
                least = wanted[kind == "mutations"]
                line += ", %d refused by CPython (at least %d wanted)" % (refused, least)
                failed |= refused < least
            print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    # No sys.exit on success: pyodide's runner reports a bare SystemExit as a failure.
    if main():
        sys.exit(1)
