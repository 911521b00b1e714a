#!/usr/bin/env python3
"""A second, independent reading of the seventeen style rules in Python, for
comparing the engine's rows on whole trees of files.

The engine's rows come from the flagged sweep test, which writes every row of
the strict profile with every code selected:

    TW_STYLE_ROWS=/tmp/rows.txt TW_STYLE_SWEEP="$(pyenv prefix 3.12.1)/lib/python3.12" \
        build/tw_style_tests --gtest_filter='StdlibSweep*'
    "$(pyenv prefix 3.12.1)/bin/python3.12" -W ignore tests/unit/style/reference_rules.py /tmp/rows.txt

This script parses each file with CPython's own ast module, applies the rules
and the noqa comments as written down for the host's Python engine, and
prints the files whose (line, code, message) rows differ. Columns are left
out: they come from the shared position services, which the unit tests
cover. Files the engine reports as undecodable (TW002) or refused are
skipped, as are files CPython itself cannot compile.
"""
import ast
import collections
import io
import os
import re
import sys
import tokenize

HERE = os.path.dirname(os.path.abspath(__file__))


def word_list(name):
    text = open(os.path.join(HERE, "..", "..", "..", "data", "word_lists.inc"), encoding="utf-8").read()
    block = text.split("inline constexpr const char %s[] = R\"words(" % name, 1)[1].split(")words\"", 1)[0]
    return [l.strip() for l in block.split("\n") if l.strip() and not l.startswith("#")]


VERBS_TEXT = " ".join(word_list("kVerbsText"))
HOOKS_LIST = word_list("kProtocolHooksText")
GENERIC_LIST = word_list("kGenericNamesText")

ENTRY = re.compile(r"^\*{0,2}([A-Za-z_][A-Za-z0-9_]*)\s*(\(|:|$)")
DASHES = re.compile(r"^-{3,}$")
HEADERS = {"Args:": ("Args", False), "Arguments:": ("Args", False), "Parameters:": ("Args", False),
           "Returns:": ("Returns", False), "Yields:": ("Yields", False), "Raises:": ("Raises", False),
           "Warnings:": ("Warnings", False), "Parameters": ("Args", True), "Returns": ("Returns", True),
           "Yields": ("Yields", True), "Warnings": ("Warnings", True)}

def decorator_names(decs):
    out = []
    for d in decs:
        if isinstance(d, ast.Call): d = d.func
        parts = []
        while isinstance(d, ast.Attribute):
            parts.append(d.attr); d = d.value
        if isinstance(d, ast.Name):
            parts.append(d.id); out.append(".".join(reversed(parts)))
        else:
            out.append("")
    return out

def collect(stmts, is_method, funcs, classes):
    for s in stmts:
        if isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef)):
            funcs.append((s, is_method)); collect(s.body, False, funcs, classes)
        elif isinstance(s, ast.ClassDef):
            classes.append(s); collect(s.body, True, funcs, classes)
        elif isinstance(s, (ast.For, ast.AsyncFor, ast.While, ast.If)):
            collect(s.body, False, funcs, classes); collect(s.orelse, False, funcs, classes)
        elif isinstance(s, (ast.With, ast.AsyncWith)):
            collect(s.body, False, funcs, classes)
        elif isinstance(s, ast.Match):
            for c in s.cases: collect(c.body, False, funcs, classes)
        elif isinstance(s, (ast.Try, ast.TryStar)):
            collect(s.body, False, funcs, classes)
            for h in s.handlers: collect(h.body, False, funcs, classes)
            collect(s.orelse, False, funcs, classes); collect(s.finalbody, False, funcs, classes)

def implicit_first(f, is_method, n):
    return is_method and n > 0 and "staticmethod" not in decorator_names(f.decorator_list)

def docstring(body):
    if body and isinstance(body[0], ast.Expr) and isinstance(body[0].value, ast.Constant) and isinstance(body[0].value.value, str):
        return body[0].value.value
    return None

def find_sections(doc):
    lines = doc.split("\n"); m = {}
    for i, l in enumerate(lines):
        h = HEADERS.get(l.strip())
        if not h: continue
        if h[1] and not (i + 1 < len(lines) and DASHES.search(lines[i + 1].strip())): continue
        m.setdefault(h[0], i)
    return m

def indent(s): return len(s) - len(s.lstrip())

def documented(doc, m):
    if "Args" not in m: return None
    lines = doc.split("\n"); a = m["Args"]
    hi = indent(lines[a])
    numpy = a + 1 < len(lines) and DASHES.search(lines[a + 1].strip())
    mi = hi if numpy else hi + 1
    others = {v for k, v in m.items() if k != "Args"}
    col = []
    for i in range(a + (2 if numpy else 1), len(lines)):
        st = lines[i].strip()
        if not st: continue
        if i in others or indent(lines[i]) < mi: break
        col.append((indent(lines[i]), st))
    if not numpy and not col: return []
    ei = hi if numpy else col[0][0]
    out = []
    for ind, st in col:
        if ind != ei: continue
        mm = ENTRY.search(st)
        if mm and mm.group(1) != "None": out.append(mm.group(1))
    return out

def params(f, is_method):
    a = f.args
    names = [p.arg for p in a.posonlyargs + a.args]
    n = len(names)
    if a.vararg: names.append(a.vararg.arg)
    names += [p.arg for p in a.kwonlyargs]
    if a.kwarg: names.append(a.kwarg.arg)
    if implicit_first(f, is_method, n): names.pop(0)
    return names

def is_generator(f):
    stack = list(f.body)
    while stack:
        n = stack.pop()
        if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.Lambda)): continue
        if isinstance(n, (ast.Yield, ast.YieldFrom)): return True
        stack.extend(ast.iter_child_nodes(n))
    return False

def is_main(s):
    if not isinstance(s, ast.If): return False
    t = s.test
    if not (isinstance(t, ast.Compare) and len(t.ops) == 1 and isinstance(t.ops[0], ast.Eq)): return False
    ops = [t.left, t.comparators[0]]
    names = [o for o in ops if isinstance(o, ast.Name)]
    consts = [o for o in ops if isinstance(o, ast.Constant)]
    return len(names) == 1 and names[0].id == "__name__" and len(consts) == 1 and consts[0].value == "__main__"

def rows_layout(text, strict=True):
    out = []
    norm = text.replace("\r\n", "\n").replace("\r", "\n")
    ls = norm.split("\n")
    if ls and ls[-1] == "": ls.pop()
    for i, l in enumerate(ls, 1):
        if len(l) > 79: out.append((i, "TW101", "Line has %d characters; limit is 79." % len(l)))
    tree = ast.parse(text)
    funcs, classes = [], []
    collect(tree.body, False, funcs, classes)
    if tree.body and docstring(tree.body) is None: out.append((1, "TW301", "Missing docstring in module."))
    for c in classes:
        if docstring(c.body) is None: out.append((c.lineno, "TW301", "Missing docstring in class '%s'." % c.name))
    for f, m in funcs:
        d = docstring(f.body)
        stub = len(f.body) == 1 and (isinstance(f.body[0], ast.Pass) or (isinstance(f.body[0], ast.Expr) and isinstance(f.body[0].value, ast.Constant) and f.body[0].value.value is Ellipsis))
        dn = decorator_names(f.decorator_list)
        if d is None and not stub and "overload" not in dn and "typing.overload" not in dn:
            out.append((f.lineno, "TW301", "Missing docstring in function '%s'." % f.name))
        if d is not None:
            doc = d.replace("\r\n", "\n").replace("\r", "\n")
            sec = find_sections(doc)
            miss = []
            if not doc.strip(): miss.append("summary line")
            if params(f, m) and "Args" not in sec: miss.append("Args section")
            if not ("Returns" in sec or ("Yields" in sec and is_generator(f)) or f.name == "__init__"): miss.append("Returns section")
            if strict and "Warnings" not in sec: miss.append("Warnings section")
            for it in miss: out.append((f.lineno, "TW302", "Docstring of '%s' has no %s." % (f.name, it)))
            docd = documented(doc, sec)
            if docd is not None:
                ps = params(f, m)
                for p in ps:
                    if p not in docd: out.append((f.lineno, "TW303", "Docstring of '%s' does not describe parameter '%s'." % (f.name, p)))
                for p in docd:
                    if p not in ps: out.append((f.lineno, "TW303", "Docstring of '%s' describes unknown parameter '%s'." % (f.name, p)))
        a = f.args
        pos = a.posonlyargs + a.args
        imp = pos[0] if implicit_first(f, m, len(pos)) else None
        allp = a.posonlyargs + a.args + ([a.vararg] if a.vararg else []) + a.kwonlyargs + ([a.kwarg] if a.kwarg else [])
        for p in allp:
            if p is imp or p.annotation is not None: continue
            out.append((p.lineno, "TW401", "Parameter '%s' of '%s' has no type annotation." % (p.arg, f.name)))
        if f.returns is None and not (f.name == "__init__" and not strict):
            out.append((f.lineno, "TW402", "Function '%s' has no return annotation." % f.name))
        first = min([f.lineno] + [x.lineno for x in f.decorator_list])
        span = f.end_lineno - first + 1
        if span > 50: out.append((f.lineno, "TW502", "Function '%s' spans %d lines; limit 50." % (f.name, span)))
        elif span > 40: out.append((f.lineno, "TW501", "Function '%s' spans %d lines; preferred 40." % (f.name, span)))
    for s in tree.body:
        if is_main(s):
            span = s.end_lineno - s.lineno + 1
            if span > 100: out.append((s.lineno, "TW503", "The main block spans %d lines; limit 100." % span))
    return out


VERBS = set(VERBS_TEXT.split())
HOOKS = HOOKS_LIST
UPPER = re.compile(r"^_?[A-Z][A-Z0-9_]*$")
ALIAS = re.compile(r"^_?[A-Z][A-Za-z0-9]*$")
def hook(n): return any(n == h or (h.endswith("*") and n.startswith(h[:-1])) for h in HOOKS)
def dunder(n): return len(n) >= 5 and n.startswith("__") and n.endswith("__")
def alias_binding(a): return a.asname or a.name.split(".")[0]

def counts(body):
    c = collections.Counter()
    def expr(e):
        if isinstance(e, ast.Lambda): return
        if isinstance(e, (ast.ListComp, ast.SetComp, ast.DictComp, ast.GeneratorExp)):
            for n in ast.walk(e):
                if isinstance(n, ast.NamedExpr) and isinstance(n.target, ast.Name): c[n.target.id] += 1
            return
        if isinstance(e, ast.Name) and isinstance(e.ctx, ast.Store): c[e.id] += 1
        for ch in ast.iter_child_nodes(e):
            if isinstance(ch, ast.expr): expr(ch)
            elif isinstance(ch, ast.comprehension): pass
            elif isinstance(ch, (ast.keyword, ast.arguments, ast.arg)):
                for cc in ast.iter_child_nodes(ch):
                    if isinstance(cc, ast.expr): expr(cc)
            elif isinstance(ch, ast.pattern): pat(ch)
    def pat(p):
        for ch in ast.iter_child_nodes(p):
            if isinstance(ch, ast.expr): expr(ch)
            elif isinstance(ch, ast.pattern): pat(ch)
    def stmt(s):
        if isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)): c[s.name] += 1; return
        if isinstance(s, (ast.Import, ast.ImportFrom)):
            for a in s.names: c[alias_binding(a)] += 1
            return
        if isinstance(s, (ast.Global, ast.Nonlocal)): return
        for ch in ast.iter_child_nodes(s):
            if isinstance(ch, ast.stmt): stmt(ch)
            elif isinstance(ch, ast.expr): expr(ch)
            elif isinstance(ch, ast.excepthandler):
                if ch.type: expr(ch.type)
                for b in ch.body: stmt(b)
            elif isinstance(ch, ast.withitem):
                expr(ch.context_expr)
                if ch.optional_vars: expr(ch.optional_vars)
            elif isinstance(ch, ast.match_case):
                pat(ch.pattern)
                if ch.guard: expr(ch.guard)
                for b in ch.body: stmt(b)
            elif isinstance(ch, ast.type_param):
                for cc in ast.iter_child_nodes(ch):
                    if isinstance(cc, ast.expr): expr(cc)
    for s in body: stmt(s)
    def glob(s):
        if isinstance(s, ast.Global):
            for n in s.names: c[n] += 2
        for ch in ast.iter_child_nodes(s):
            if isinstance(ch, ast.stmt): glob(ch)
            elif isinstance(ch, (ast.excepthandler, ast.match_case)):
                for b in ch.body: glob(b)
    for s in body: glob(s)
    return c

def immutable(e):
    if isinstance(e, ast.Constant): return e.value is not Ellipsis
    if isinstance(e, ast.UnaryOp) and isinstance(e.op, (ast.UAdd, ast.USub)):
        return isinstance(e.operand, ast.Constant) and type(e.operand.value) in (int, float, complex)
    if isinstance(e, ast.Tuple): return all(immutable(x) for x in e.elts)
    return False
def dotted(e):
    while isinstance(e, ast.Attribute): e = e.value
    return isinstance(e, ast.Name)
def typeexpr(e):
    if isinstance(e, ast.BinOp) and isinstance(e.op, ast.BitOr):
        return all(typeexpr(x) or (isinstance(x, ast.Constant) and x.value is None) for x in (e.left, e.right))
    if isinstance(e, ast.Subscript): return dotted(e.value)
    return dotted(e)
def tc_block(s):
    if not isinstance(s, ast.If): return False
    t = s.test
    return (isinstance(t, ast.Name) and t.id == "TYPE_CHECKING") or (isinstance(t, ast.Attribute) and t.attr == "TYPE_CHECKING" and isinstance(t.value, ast.Name) and t.value.id == "typing")
def assigned(s):
    if isinstance(s, ast.Assign): return [t.id for t in s.targets if isinstance(t, ast.Name)]
    if isinstance(s, ast.AnnAssign) and isinstance(s.target, ast.Name): return [s.target.id]
    return []
def has_call(e): return any(isinstance(n, ast.Call) for n in ast.walk(e))
def structure(s):
    if isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.TypeAlias, ast.Import, ast.ImportFrom, ast.Pass)): return True
    if isinstance(s, ast.Expr) and isinstance(s.value, ast.Constant): return True
    if is_main(s) or tc_block(s): return True
    if type(s) is ast.Try:
        return all(structure(x) for x in s.body + [b for h in s.handlers for b in h.body] + s.orelse + s.finalbody)
    if isinstance(s, ast.AnnAssign):
        if isinstance(s.target, ast.Name) and (UPPER.search(s.target.id) or dunder(s.target.id)): return True
        return s.value is None or not has_call(s.value)
    if isinstance(s, ast.Assign):
        if all(isinstance(t, ast.Name) and (UPPER.search(t.id) or dunder(t.id)) for t in s.targets): return True
        return not has_call(s.value)
    return False

BUILTINS = {"int", "len", "str", "set", "bool", "list", "dict", "float", "tuple", "bytes", "sorted", "complex"}
def bound_names(tree):
    b = set()
    for n in ast.walk(tree):
        if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)): b.add(n.name)
        elif isinstance(n, (ast.Import, ast.ImportFrom)): b.update(alias_binding(a) for a in n.names)
        elif isinstance(n, ast.arg): b.add(n.arg)
        elif isinstance(n, ast.Name) and isinstance(n.ctx, (ast.Store, ast.Del)): b.add(n.id)
    return b & BUILTINS
def ann_word(a, bound):
    if a is None: return ""
    if isinstance(a, ast.Name):
        return a.id if a.id in {"int","str","set","bool","list","dict","float","tuple","bytes","complex"} and a.id not in bound else ""
    if isinstance(a, ast.Subscript):
        w = ann_word(a.value, bound); return w if w in {"tuple","list","dict","set"} else ""
    if isinstance(a, ast.Constant) and a.value is None: return "none"
    return ""
def exempt(f, m):
    if dunder(f.name) or f.name == "main" or (m and hook(f.name)): return True
    return any(d in ("property","cached_property","functools.cached_property","overload","typing.overload") or d.endswith((".setter",".getter",".deleter")) for d in decorator_names(f.decorator_list))

def module_constants(body, c):
    """The module's constants, name -> statement: single-target assignments
    of an immutable value to a name bound once, neither "_" nor a dunder."""
    consts = {}
    for s in body:
        if isinstance(s, ast.Assign) and len(s.targets) == 1 and isinstance(s.targets[0], ast.Name): t, v = s.targets[0], s.value
        elif isinstance(s, ast.AnnAssign) and isinstance(s.target, ast.Name) and s.value is not None: t, v = s.target, s.value
        else: continue
        if immutable(v) and c.get(t.id) == 1 and t.id != "_" and not dunder(t.id): consts[t.id] = s
    return consts

def type_aliases(body):
    """The names the module binds as type aliases."""
    aliases = set()
    for s in body:
        if isinstance(s, ast.TypeAlias) and isinstance(s.name, ast.Name): aliases.add(s.name.id)
        elif isinstance(s, ast.AnnAssign) and isinstance(s.target, ast.Name) and s.value is not None and (
                (isinstance(s.annotation, ast.Name) and s.annotation.id == "TypeAlias") or
                (isinstance(s.annotation, ast.Attribute) and s.annotation.attr == "TypeAlias" and isinstance(s.annotation.value, ast.Name) and s.annotation.value.id == "typing")):
            aliases.add(s.target.id)
        elif isinstance(s, ast.Assign) and len(s.targets) == 1 and isinstance(s.targets[0], ast.Name):
            n = s.targets[0].id
            if ALIAS.search(n) and not UPPER.search(n) and typeexpr(s.value): aliases.add(n)
    return aliases

def rows_modules(text):
    tree = ast.parse(text); body = tree.body; out = []
    c = counts(body)
    consts = module_constants(body, c)
    aliases = type_aliases(body)
    for n, s in consts.items():
        if not UPPER.search(n): out.append((s.lineno, "TW102", "Constant '%s' should be UPPER_CASE ('%s')." % (n, n.upper())))
    seen = False
    for s in body:
        if not seen:
            keep = isinstance(s, (ast.Import, ast.ImportFrom, ast.TypeAlias)) or (isinstance(s, ast.Expr) and isinstance(s.value, ast.Constant)) or tc_block(s)
            if not keep:
                names = assigned(s)
                keep = bool(names) and all(n in consts or dunder(n) or n in aliases or UPPER.search(n) for n in names)
            if not keep: seen = True
            continue
        for n in assigned(s):
            if n in consts or UPPER.search(n):
                out.append((s.lineno, "TW103", "Constant '%s' should be defined after the imports, before other code." % n))
    for s in body:
        if not structure(s):
            out.append((s.lineno, "TW504", "Module runs code at import time; move it into functions called from the main block.")); break
    funcs, classes = [], []
    collect(body, False, funcs, classes)
    bound = None
    for f, m in funcs:
        if exempt(f, m): continue
        w = f.name.lstrip("_").split("_")[0]
        if not (w and w in VERBS): out.append((f.lineno, "TW202", "Function '%s' should start with a verb describing its operation." % f.name))
        if bound is None: bound = bound_names(tree)
        rw = ann_word(f.returns, bound)
        if rw and not (f.name.endswith("_" + rw)):
            out.append((f.lineno, "TW206", "Function '%s' declares return type %s; use suffix '_%s'." % (f.name, rw, rw)))
        pos = f.args.posonlyargs + f.args.args
        if implicit_first(f, m, len(pos)): pos = pos[1:]
        for p in pos + f.args.kwonlyargs:
            pw = ann_word(p.annotation, bound)
            if pw and not p.arg.endswith("_" + pw):
                out.append((p.lineno, "TW207", "Parameter '%s' declares type %s; use suffix '_%s'." % (p.arg, pw, pw)))
    return out


GENERIC = set(GENERIC_LIST)
SNAKE = re.compile(r"^_{0,2}[a-z][a-z0-9_]*_{0,2}$")
PASCAL = re.compile(r"^_?[A-Z][A-Za-z0-9]*$")

class B:
    def __init__(s, name, imported, line, col, value, kind, scope):
        s.name, s.imported, s.line, s.col, s.value, s.kind, s.scope = name, imported, line, col, value, kind, scope

def declared(body):
    out = set()
    def go(stmts):
        for s in stmts:
            if isinstance(s, (ast.Global, ast.Nonlocal)): out.update(s.names)
            elif isinstance(s, (ast.For, ast.AsyncFor, ast.While, ast.If)): go(s.body); go(s.orelse)
            elif isinstance(s, (ast.With, ast.AsyncWith)): go(s.body)
            elif isinstance(s, ast.Match):
                for c in s.cases: go(c.body)
            elif isinstance(s, (ast.Try, ast.TryStar)):
                go(s.body); [go(h.body) for h in s.handlers]; go(s.orelse); go(s.finalbody)
    go(body)
    return out

def collect_bindings(body):
    scopes = [dict(parent=None, declared=set(), b={}, kind="Module")]
    cur = [0]
    def record(si, b):
        sc = scopes[si]
        if b.name in sc["declared"]: return
        b.scope = sc["kind"]
        old = sc["b"].get(b.name)
        if old is None or (b.line, b.col) < (old.line, old.col): sc["b"][b.name] = b
    def new_scope(kind, decl=set()):
        scopes.append(dict(parent=cur[0], declared=decl, b={}, kind=kind)); return len(scopes) - 1
    def params(a):
        for p in a.posonlyargs + a.args + ([a.vararg] if a.vararg else []) + a.kwonlyargs + ([a.kwarg] if a.kwarg else []):
            record(cur[0], B(p.arg, "", p.lineno, p.col_offset, None, "Parameter", None))
    def assign(targets, value, ann, named):
        if value is not None: expr(value)
        if ann is not None: expr(ann)
        r = cur[0]
        if named:
            while scopes[r]["kind"] == "Comprehension" and scopes[r]["parent"] is not None: r = scopes[r]["parent"]
        if len(targets) == 1 and isinstance(targets[0], ast.Name):
            t = targets[0]; record(r, B(t.id, "", t.lineno, t.col_offset, value, "Assignment", None))
        else:
            saved = cur[0]; cur[0] = r
            for t in targets: expr(t)
            cur[0] = saved
    def expr(e):
        if isinstance(e, ast.Name):
            if isinstance(e.ctx, ast.Store): record(cur[0], B(e.id, "", e.lineno, e.col_offset, None, "Assignment", None))
            return
        if isinstance(e, ast.NamedExpr): assign([e.target], e.value, None, True); return
        if isinstance(e, ast.Lambda):
            for d in e.args.defaults: expr(d)
            for d in e.args.kw_defaults:
                if d is not None: expr(d)
            saved = cur[0]; cur[0] = new_scope("Lambda"); params(e.args); expr(e.body); cur[0] = saved; return
        if isinstance(e, (ast.ListComp, ast.SetComp, ast.GeneratorExp, ast.DictComp)):
            expr(e.generators[0].iter)
            saved = cur[0]; cur[0] = new_scope("Comprehension")
            for i, g in enumerate(e.generators):
                if i: expr(g.iter)
                expr(g.target)
                for c in g.ifs: expr(c)
            if isinstance(e, ast.DictComp): expr(e.key); expr(e.value)
            else: expr(e.elt)
            cur[0] = saved; return
        for f in e._fields:
            v = getattr(e, f)
            for x in (v if isinstance(v, list) else [v]):
                if isinstance(x, ast.expr): expr(x)
                elif isinstance(x, ast.keyword): expr(x.value)
                elif isinstance(x, ast.arguments): pass
                elif isinstance(x, ast.comprehension): pass
    def pat(p):
        for f in p._fields:
            v = getattr(p, f)
            for x in (v if isinstance(v, list) else [v]):
                if isinstance(x, ast.expr): expr(x)
                elif isinstance(x, ast.pattern): pat(x)
    def stmts(ss):
        for s in ss: stmt(s)
    def stmt(s):
        if isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef)):
            for d in s.decorator_list: expr(d)
            for d in s.args.defaults: expr(d)
            for d in s.args.kw_defaults:
                if d is not None: expr(d)
            record(cur[0], B(s.name, "", s.lineno, -1, None, "Function", None))
            saved = cur[0]; cur[0] = new_scope("Function", declared(s.body)); params(s.args); stmts(s.body); cur[0] = saved
        elif isinstance(s, ast.ClassDef):
            for d in s.decorator_list: expr(d)
            for d in s.bases: expr(d)
            for k in s.keywords: expr(k.value)
            record(cur[0], B(s.name, "", s.lineno, -1, None, "Class", None))
            saved = cur[0]; cur[0] = new_scope("Class"); stmts(s.body); cur[0] = saved
        elif isinstance(s, ast.Assign): assign(s.targets, s.value, None, False)
        elif isinstance(s, ast.AnnAssign): assign([s.target], s.value, s.annotation, False)
        elif isinstance(s, ast.TypeAlias):
            expr(s.name)
            for tp in s.type_params:
                if isinstance(tp, ast.TypeVar) and tp.bound: expr(tp.bound)
                if getattr(tp, "default_value", None): expr(tp.default_value)
            expr(s.value)
        elif isinstance(s, (ast.Import, ast.ImportFrom)):
            for a in s.names:
                if a.name == "*": continue
                record(cur[0], B(alias_binding(a), a.name.split(".")[-1], a.lineno, a.col_offset, None, "Import", None))
        elif isinstance(s, (ast.Try, ast.TryStar)):
            stmts(s.body)
            for h in s.handlers:
                if h.name: record(cur[0], B(h.name, "", h.lineno, h.col_offset, None, "ExceptName", None))
                if h.type: expr(h.type)
                stmts(h.body)
            stmts(s.orelse); stmts(s.finalbody)
        elif isinstance(s, ast.Match):
            expr(s.subject)
            for c in s.cases:
                pat(c.pattern)
                if c.guard: expr(c.guard)
                stmts(c.body)
        elif isinstance(s, (ast.With, ast.AsyncWith)):
            for it in s.items:
                expr(it.context_expr)
                if it.optional_vars: expr(it.optional_vars)
            stmts(s.body)
        else:
            for f in s._fields:
                v = getattr(s, f)
                for x in (v if isinstance(v, list) else [v]):
                    if isinstance(x, ast.expr): expr(x)
                    elif isinstance(x, ast.stmt): stmt(x)
    stmts(body)
    allb = [b for sc in scopes for b in sc["b"].values()]
    allb.sort(key=lambda b: (b.line, b.col, b.name.encode()))
    return allb

def infer(e, bound):
    if isinstance(e, ast.Constant):
        v = e.value
        if v is True or v is False: return "bool"
        return {str: "str", bytes: "bytes", int: "int", float: "float"}.get(type(v), "")
    if isinstance(e, ast.JoinedStr): return "str"
    if isinstance(e, (ast.List, ast.ListComp)): return "list"
    if isinstance(e, (ast.Dict, ast.DictComp)): return "dict"
    if isinstance(e, (ast.Set, ast.SetComp)): return "set"
    if isinstance(e, ast.Tuple): return "tuple"
    if isinstance(e, ast.UnaryOp):
        if isinstance(e.op, ast.Not): return "bool"
        if isinstance(e.op, (ast.UAdd, ast.USub)):
            w = infer(e.operand, bound); return w if w in ("int", "float") else ""
        return ""
    if isinstance(e, ast.Compare):
        if all(isinstance(x, ast.Constant) for x in [e.left] + e.comparators): return "bool"
        if all(isinstance(o, (ast.Is, ast.IsNot, ast.In, ast.NotIn)) for o in e.ops): return "bool"
        return ""
    if isinstance(e, ast.Call) and isinstance(e.func, ast.Name):
        w = {"int": "int", "len": "int", "str": "str", "set": "set", "bool": "bool", "list": "list", "sorted": "list", "dict": "dict", "float": "float", "tuple": "tuple", "bytes": "bytes"}.get(e.func.id, "")
        return "" if e.func.id in bound else w
    return ""

def rows_names(text):
    tree = ast.parse(text); body = tree.body; out = []
    c = counts(body)
    consts = module_constants(body, c)
    aliases = type_aliases(body)
    bs = collect_bindings(body)
    bound = bound_names(tree)
    for b in bs:
        if len(b.name) == 1 and b.name != "_" and not (b.kind == "Import" and len(b.imported) == 1):
            out.append((b.line, "TW201", "Name '%s' is a single character; use a meaningful name." % b.name))
    for b in bs:
        if b.value is None or b.kind != "Assignment" or dunder(b.name): continue
        if b.scope == "Module":
            if b.name in consts or UPPER.search(b.name): continue
        elif b.scope != "Function": continue
        w = infer(b.value, bound)
        if not w or b.name.endswith("_" + w): continue
        out.append((b.line, "TW203", "Variable '%s' holds a %s; name it '%s_%s'." % (b.name, w, b.name.rstrip("_"), w)))
    for b in bs:
        n = b.name
        if b.scope == "Module" and n in aliases: continue
        if b.kind == "Import" or dunder(n) or set(n) <= {"_"}: continue
        if b.scope in ("Module", "Class"):
            if UPPER.search(n) or n in consts: continue
            if b.scope == "Class" and hook(n): continue
        if b.kind == "Class":
            if not PASCAL.search(n): out.append((b.line, "TW204", "Class '%s' should be PascalCase." % n))
        elif not SNAKE.search(n): out.append((b.line, "TW204", "Name '%s' should be snake_case." % n))
    for b in bs:
        if b.kind != "Import" and b.name in GENERIC:
            out.append((b.line, "TW205", "Name '%s' is generic; describe what it holds." % b.name))
    return out



NOQA = re.compile(r"(?i)#\s*noqa(?::\s*(?P<codes>[A-Za-z0-9]+(?:[\s,]+[A-Za-z0-9]+)*))?")
FILE_NOQA = re.compile(r"(?i)^#\s*(?:flake8|ruff)\s*:\s*noqa\b(?::\s*(?P<codes>[A-Za-z0-9]+(?:[\s,]+[A-Za-z0-9]+)*))?")
ALL = None


def suppressions(text):
    table = {}
    for tok in tokenize.generate_tokens(io.StringIO(text).readline):
        if tok.type != tokenize.COMMENT or "noqa" not in tok.string.lower():
            continue
        m = FILE_NOQA.match(tok.string)
        if m:
            codes = [c.upper() for c in re.split(r"[\s,]+", m.group("codes") or "") if c]
            if not m.group("codes"):
                table[0] = ALL
            elif 0 not in table:
                table[0] = codes
            elif table[0] is not ALL:
                table[0] += [c for c in codes if c not in table[0]]
            continue
        m = NOQA.search(tok.string)
        if m:
            codes = m.group("codes")
            table[tok.start[0]] = [c.upper() for c in re.split(r"[\s,]+", codes) if c] if codes else ALL
    return table


def suppressed(table, line, code):
    for key in (0, line):
        if key in table:
            entry = table[key]
            if entry is ALL or any(code.startswith(c) for c in entry):
                return True
    return False


def reference_rows(text):
    rows = rows_layout(text) + rows_modules(text) + rows_names(text)
    table = suppressions(text)
    return collections.Counter(r for r in rows if not suppressed(table, r[0], r[1]))


def main():
    engine = collections.defaultdict(collections.Counter)
    skipped = set()
    for line in open(sys.argv[1], encoding="utf-8", errors="surrogateescape"):
        path, ln, _col, code, msg = line.rstrip("\n").split(":", 4)
        if code in ("TW000", "TW002"):
            skipped.add(path)
        engine[path][(int(ln), code, msg)] += 1
    differing = 0
    for path in sorted(engine):
        if path in skipped:
            continue
        raw = open(path, "rb").read()
        if raw.startswith(b"\xef\xbb\xbf"):
            raw = raw[3:]
        try:
            ref = reference_rows(raw.decode("utf-8"))
        except (SyntaxError, ValueError, RecursionError, UnicodeDecodeError, tokenize.TokenError):
            continue
        if ref != engine[path]:
            differing += 1
            if differing <= 10:
                print(path)
                print("  reference only:", sorted(ref - engine[path])[:5])
                print("  engine only:", sorted(engine[path] - ref)[:5])
    print("files", len(engine), "skipped", len(skipped), "differing", differing)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
