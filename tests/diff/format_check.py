#!/usr/bin/env python3
"""The formatter against CPython.

    format_check.py --minor N --twfmt PATH --work DIR [--full | --sample] [--only sample|full]
                    [--jobs J] [--widths none,40,...] [--sampled-widths none,40,...]
                    [--hug off,on] [--notebooks K]
                    [--third-party DIR]... [--site-packages] [--files LIST] [--spaced-brackets]

Two sizes of run. The sample (the default; a minute at most) takes a fixed
sample of the 3.N standard library. The full run (--full, or the environment
variable TW_FULL=1; tens of minutes, not part of normal CI) takes the whole
standard library, tests included, and a third-party tree (--third-party,
by default the system's dist-packages when it exists); --sample keeps to
the sample whatever TW_FULL says. With --only, a run of the other size exits
with status 77 at once (ctest counts it as skipped), so that one
registration serves each size.

For every file and every configuration (widths none, 40, 44, 50, 60, 72,
79, 88, 100, 120 and 200, each with hug off and on), `twfmt` formats the
file and CPython 3.N checks every text result:

- it compiles (parser, symbol table and compiler of that interpreter);
- its `ast.dump` equals the input's;
- its STRING and COMMENT tokens (kind and text, from `tokenize`) equal the
  input's;
- without a width it differs from the input in white space only;
- formatted again it comes back unchanged (idempotence: a user who runs the
  formatter twice must not see a second change).

Every other width from 40 to 200 is checked the same way on a slice of the
files, a different slice per width (one file in SWEEP_STRIDE of the sample,
one in FULL_SWEEP_STRIDE in the full run), so that each width is covered
without formatting every file at every width. With --sampled-widths, a run
without TW_FULL=1 checks those widths only, without the sweep (the
sanitizer build's sample, where memory faults are what is looked for).

A result that fails one of these passed the formatter's own guards, so each
is a fault and fails the run. Besides that the run counts, per
configuration, results and None answers by cause, and lines still longer
than the width.

Notebooks: K notebooks (default 36; the sample checks them at three of the
configurations, the full run at all of the main ones) are built from slices
of sample files, with markdown and raw cells, outputs and odd but valid JSON
(escapes, number spellings, layouts, string and array sources). Each must
come back as the notebook text predicted from plain formatting of its code
cells: every byte outside the changed sources unchanged, each changed source
written as the formatter writes it, or a refusal exactly when some code cell
is refused.

With --spaced-brackets every input is first rewritten into the style of
code that writes a blank just inside its brackets, `f( a, [ b ] )`: a blank
after every opening bracket and before every closing one that stands on the
same line as its neighbour token (outside f-strings; a file whose rewrite
CPython refuses is left out). Formatting must measure such text as it will
write it, so one run is final there too. A run over the standard library
and third-party trees at the widths a user picks, e.g.

    format_check.py --minor 12 --full --spaced-brackets --widths 40,60,79,88 \
        --sweep '' --notebooks 0 --site-packages

(the standard library, the system's dist-packages and the interpreter's own
site-packages) takes some minutes; ctest registers it as the full-size
diff_format_spaced_N_full, skipped unless TW_FULL=1.

The script re-runs itself under CPython 3.N (from pyenv) when started by
another interpreter.
"""

import argparse
import ast
import concurrent.futures
import hashlib
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import sysconfig
import tokenize
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import difftest  # noqa: E402

MAIN_WIDTHS = "none,40,44,50,60,72,79,88,100,120,200"
LINE_BREAK = re.compile(r"\r\n|\r|\n")
SAMPLE_EVERY = 50
SAMPLE_MAX_BYTES = 30000
# Every width outside the main list formats one file in this many.
SWEEP_STRIDE = 4
FULL_SWEEP_STRIDE = 25
THIRD_PARTY = "/usr/lib/python3/dist-packages"
SKIPPED = 77
# The sample checks notebooks at these configurations only.
SAMPLE_NOTEBOOK_CONFIGS = [(None, False), (88, False), (40, True)]


def parse_args():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minor", type=int, required=True, choices=(12, 13))
    ap.add_argument("--twfmt", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--full", action="store_true", help="the full run (also with TW_FULL=1)")
    ap.add_argument("--sample", action="store_true", help="the sample run, whatever TW_FULL says")
    ap.add_argument("--only", choices=("sample", "full"), help="exit with 77 unless the run has this size")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--widths", default=MAIN_WIDTHS)
    ap.add_argument("--sampled-widths",
                    help="unless TW_FULL=1, only these widths and no sweep (instead of --widths and --sweep)")
    ap.add_argument("--sweep", default="40-200", help="the range of widths checked on slices ('' for none)")
    ap.add_argument("--hug", default="off,on")
    ap.add_argument("--notebooks", type=int, default=36)
    ap.add_argument("--third-party", action="append", default=[],
                    help="a tree of third-party files added to the run (may be repeated)")
    ap.add_argument("--site-packages", action="store_true",
                    help="add the site-packages of the CPython 3.N that checks the results")
    ap.add_argument("--files", help="a file listing the inputs (instead of the standard library)")
    ap.add_argument("--spaced-brackets", action="store_true",
                    help="rewrite every input with blanks just inside its brackets first")
    args = ap.parse_args()
    if args.full and args.sample:
        ap.error("--full and --sample exclude each other")
    args.full = args.full or (not args.sample and os.environ.get("TW_FULL") == "1")
    if args.sampled_widths is not None and os.environ.get("TW_FULL") != "1":
        args.widths, args.sweep = args.sampled_widths, ""
    return args


def decode(raw):
    """The text the tool formats, or None: UTF-8 without its byte-order mark."""
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return None


def digest(text):
    return hashlib.sha1(text.encode("utf-8", "surrogatepass")).hexdigest()


def literal_tokens(text):
    out = []
    for tok in tokenize.generate_tokens(io.StringIO(text).readline):
        if tok.type in (tokenize.STRING, tokenize.COMMENT):
            out.append((tok.type, tok.string))
    return out


def oracle_facts(text, path):
    """(ast digest, literal-token digest) of a text, or the reason CPython refuses it."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            tree = compile(text, path, "exec", ast.PyCF_ONLY_AST, dont_inherit=True)
            compile(tree, path, "exec", dont_inherit=True)
        except (SyntaxError, ValueError, RecursionError, MemoryError) as e:
            return "does not compile: %s: %s" % (type(e).__name__, e)
        dump = ast.dump(tree)
    try:
        literals = literal_tokens(text)
    except (tokenize.TokenError, SyntaxError) as e:
        return "does not tokenize: %s" % e
    return digest(dump), digest(repr(literals))


def spaced_brackets(text):
    """`text` with a blank after every opening bracket and before every closing
    one where a token stands right beside it on the same line, or None when it
    does not tokenize. Replacement fields of f-strings are left as they are:
    there a blank can be part of the value (`f"{x = }"`)."""
    inserts = set()
    prev = None
    fstrings = 0
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type == tokenize.FSTRING_START:
                fstrings += 1
            elif tok.type == tokenize.FSTRING_END:
                fstrings -= 1
            elif fstrings == 0 and prev is not None and prev.end == tok.start:
                if prev.type == tokenize.OP and prev.string in "([{" and tok.type not in (
                        tokenize.NEWLINE, tokenize.NL, tokenize.COMMENT):
                    inserts.add(tok.start)
                elif tok.type == tokenize.OP and tok.string in ")]}":
                    inserts.add(tok.start)
            prev = tok
    except (tokenize.TokenError, SyntaxError):
        return None
    lines = io.StringIO(text).readlines()  # the lines tokenize numbered
    for line, col in sorted(inserts, reverse=True):
        lines[line - 1] = lines[line - 1][:col] + " " + lines[line - 1][col:]
    return "".join(lines)


def rewrite_spaced(files, texts, work):
    """The inputs rewritten by spaced_brackets into work/spaced/, and their
    texts; files CPython refuses once rewritten (or before) are left out."""
    out_dir = os.path.join(work, "spaced")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    new_files, new_texts, dropped = [], [], 0
    for k, (f, t) in enumerate(zip(files, texts)):
        spaced = spaced_brackets(t) if t is not None else None
        if spaced is None or isinstance(oracle_facts(spaced, f), str):
            dropped += 1
            continue
        path = os.path.join(out_dir, "%d_%s" % (k, os.path.basename(f)))
        with open(path, "w", encoding="utf-8", newline="") as fh:
            fh.write(spaced)
        new_files.append(path)
        new_texts.append(spaced)
    print("spaced brackets: %d files rewritten, %d left out (undecodable, or CPython refuses them)"
          % (len(new_files), dropped))
    return new_files, new_texts


def no_space(text):
    return re.sub(r"\s+", "", text)


def run_twfmt(args, files, out_dir, width, hug, notebook=False, text=False, again=False):
    """Formats `files` into out_dir/K.out or out_dir/K.none, K the index in `files`.

    `width` is a width, None, or a list of widths: then every file is
    formatted at each of them, and the answer is a dict from width to the
    results at that width.

    With `text` each file holds a decoded text (UTF-8) rather than source
    bytes: a notebook or a cell's source, where a coding declaration is just
    a comment. With `again` each result is formatted a second time; a result
    is ("out", text, path, second) where `second` is None when the second
    run gave the result back, else what it gave.
    """
    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    os.makedirs(out_dir)
    # A process per 16 files at least: starting one costs more than a few
    # small files (under the sanitizers, much more).
    jobs = max(1, min(args.jobs, len(files) // 16))
    chunks = [list(range(i, len(files), jobs)) for i in range(jobs)]
    procs = []
    for n, chunk in enumerate(chunks):
        if not chunk:
            continue
        d = os.path.join(out_dir, "chunk%d" % n)
        os.makedirs(d)
        with open(os.path.join(d, "list.txt"), "w", encoding="utf-8") as f:
            f.write("".join(files[i] + "\n" for i in chunk))
        cmd = [args.twfmt, "--minor", str(args.minor), "--out", d, "--files-from", os.path.join(d, "list.txt")]
        if isinstance(width, list):
            cmd += ["--widths", ",".join(str(w) for w in width)]
        elif width is not None:
            cmd += ["--width", str(width)]
        if hug:
            cmd.append("--hug")
        if notebook:
            cmd.append("--notebook")
        if text:
            cmd.append("--text")
        if again:
            cmd.append("--again")
        procs.append((chunk, d, subprocess.Popen(cmd)))
    each = width if isinstance(width, list) else [width]
    by_width = {w: [None] * len(files) for w in each}
    for chunk, d, p in procs:
        if p.wait() != 0:
            sys.exit("twfmt failed (status %d) on %s" % (p.returncode, d))
        for w, k, i in ((w, k, i) for w in each for k, i in enumerate(chunk)):
            results = by_width[w]
            base = os.path.join(d, str(w), str(k)) if isinstance(width, list) else os.path.join(d, str(k))
            if os.path.exists(base + ".out"):
                with open(base + ".out", "rb") as f:
                    out = f.read().decode("utf-8", "surrogatepass")
                second = None
                if os.path.exists(base + ".again"):
                    with open(base + ".again", "rb") as f:
                        second = f.read().decode("utf-8", "surrogatepass")
                results[i] = ("out", out, base + ".out", second)
            else:
                with open(base + ".none", "rb") as f:
                    results[i] = ("none", f.read().decode("utf-8", "replace"), None)
    return by_width if isinstance(width, list) else by_width[width]


def check_result(job):
    """The faults of one result."""
    path, text, result, width, facts = job
    faults = []
    got = oracle_facts(result, path)
    if isinstance(got, str):
        faults.append(got)
    elif isinstance(facts, str):
        faults.append("CPython refuses the input (%s) but the formatter gave a result" % facts)
    else:
        if got[0] != facts[0]:
            faults.append("ast.dump differs from the input's")
        if got[1] != facts[1]:
            faults.append("STRING or COMMENT tokens differ from the input's")
    if width is None and no_space(result) != no_space(text):
        faults.append("without a width, more than white space changed")
    return faults


def cause_of(none_text):
    kind, _, rest = none_text.partition(": ")
    if kind == "Syntax":
        return "Syntax"
    return none_text if kind != "Notebook" else "Notebook: " + rest.split(":")[0]


def check_config(args, pool, checked, files, texts, facts, width, hug, report, label_extra="", results=None):
    """Checks the results of one configuration (formatting the files unless given)."""
    label = "width=%s hug=%s%s" % ("none" if width is None else width, "on" if hug else "off", label_extra)
    out_dir = os.path.join(args.work, "w%s-h%d" % (width, hug))
    if results is None:
        results = run_twfmt(args, files, out_dir, width, hug, again=True)
    causes, faults, over, outs = {}, [], 0, []
    for i, r in enumerate(results):
        if r[0] == "none":
            c = cause_of(r[1])
            causes[c] = causes.get(c, 0) + 1
        elif texts[i] is not None:
            outs.append(i)
    # Equal results (common across the wider widths) are checked once; the
    # check without a width also compares with the input itself.
    def key_of(i):
        return (digest(results[i][1]), facts[i], digest(texts[i]) if width is None else None)

    jobs = []
    for i in outs:
        key = key_of(i)
        if key not in checked:
            jobs.append((key, (files[i], texts[i], results[i][1], width, facts[i])))
            checked[key] = None
    for (key, _), fs in zip(jobs, pool.map(check_result, [j for _, j in jobs], chunksize=8)):
        checked[key] = fs
    for i in outs:
        for f in checked[key_of(i)]:
            faults.append("%s: %s" % (files[i], f))
        if width is not None:
            over += sum(1 for line in LINE_BREAK.split(results[i][1]) if len(line) > width)
    unstable = [files[i] for i in outs if results[i][3] is not None]
    print("%-28s results %5d  none %s  faults %d  unstable %d  lines over width %d"
          % (label, len(outs), dict(sorted(causes.items())) or 0, len(faults), len(unstable), over))
    for f in faults:
        print("  FAULT " + f)
    for i in outs:
        if results[i][3] is not None:
            print("  UNSTABLE %s: formatting the result again %s" % (
                files[i], "refuses it (%s)" % results[i][3][6:] if results[i][3].startswith("None: ")
                else "changes line %d" % first_difference(results[i][1], results[i][3])))
    report["faults"] += len(faults)
    report["unstable"] += len(unstable)
    shutil.rmtree(out_dir, ignore_errors=True)


def first_difference(a, b):
    """The 1-based number of the first line where two texts differ."""
    la, lb = a.splitlines(), b.splitlines()
    for n, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return n + 1
    return min(len(la), len(lb)) + 1


# ---------------------------------------------------------------- notebooks

def cell_slices(text):
    """The text cut at top-level statement starts into runs of 1 to 4 statements."""
    try:
        tree = ast.parse(text)
    except (SyntaxError, ValueError, RecursionError):
        return []
    starts = []
    for s in tree.body:
        line = min([s.lineno] + [d.lineno for d in getattr(s, "decorator_list", [])])
        if not starts or line > starts[-1]:
            starts.append(line)
    lines = text.splitlines(keepends=True)
    rng = random.Random(len(text))
    cuts, i = [1], 0
    while i < len(starts):
        i += rng.randint(1, 4)
        if i < len(starts):
            cuts.append(starts[i])
    cuts.append(len(lines) + 1)
    return ["".join(lines[a - 1:b - 1]) for a, b in zip(cuts, cuts[1:]) if b > a]


def odd_string(text, rng):
    """A JSON string literal of `text` with some characters escaped oddly."""
    out = ['"']
    for ch in text:
        o = ord(ch)
        r = rng.random()
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "/" and r < 0.5:
            out.append("\\/")
        elif o < 0x20:
            out.append({"\n": "\\n", "\t": "\\t", "\r": "\\r", "\b": "\\b", "\f": "\\f"}.get(ch, "\\u%04x" % o))
        elif o > 0xFFFF and r < 0.5:
            v = o - 0x10000
            out.append("\\u%04X\\u%04x" % (0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)))
        elif (o > 0x7E or r < 0.02) and r < 0.5:
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


class Notebook:
    """A notebook text built from pieces; code-cell sources are recorded."""

    def __init__(self, rng):
        self.rng = rng
        self.pieces = []  # text, or ("code", source text, is_array, json text)

    def ws(self):
        return self.rng.choice(["", " ", "\n", "\n  ", "\n\t", "  \r\n "])

    def add(self, text):
        self.pieces.append(text)

    def value(self, v):
        """A plain JSON value, oddly written."""
        rng = self.rng
        if isinstance(v, dict):
            self.add("{" + self.ws())
            for k, (key, item) in enumerate(v.items()):
                if k:
                    self.add("," + self.ws())
                self.add(odd_string(key, rng) + self.ws() + ":" + self.ws())
                self.value(item)
            self.add(self.ws() + "}")
        elif isinstance(v, list):
            self.add("[" + self.ws())
            for k, item in enumerate(v):
                if k:
                    self.add("," + self.ws())
                self.value(item)
            self.add(self.ws() + "]")
        elif isinstance(v, str):
            self.add(odd_string(v, rng))
        elif v is True or v is False or v is None:
            self.add(json.dumps(v))
        else:
            self.add(rng.choice([str(v), "%d.0" % v, "%dE0" % v, "%d.00e+0" % v]) if isinstance(v, int) else repr(v))

    def source(self, text, code):
        rng = self.rng
        array = rng.random() < 0.6
        if array:
            lines = text.splitlines(keepends=True)
            js = "[" + ("," + self.ws()).join(odd_string(line, rng) for line in lines) + "]"
        else:
            js = odd_string(text, rng)
        if code:
            self.pieces.append(("code", text, array, js))
        else:
            self.add(js)


def build_notebook(slices, rng):
    nb = Notebook(rng)
    cells = []
    for k, code in enumerate(slices):
        if rng.random() < 0.4:
            cells.append(("markdown", "# Part %d\n\nSome *text* with é, ☃ and 😀, a \"quote\" and a \\ slash." % k))
        if rng.random() < 0.1:
            cells.append(("raw", "raw\tcell /path/%d\r\n" % k))
        cells.append(("code", code))
    metadata = rng.choice([
        {},
        {"kernelspec": {"display_name": "Python 3", "language": "python", "name": "python3"},
         "language_info": {"name": "python", "version": "3.12.1", "codemirror_mode": {"name": "ipython", "version": 3}}},
        {"language_info": {"name": "Python3"}, "tags": [], "ratio": 1.5e-3},
    ])
    nb.add(rng.choice(["", "\n", " \t"]) + "{" + nb.ws() + '"cells":' + nb.ws() + "[" + nb.ws())
    for k, cell in enumerate(cells):
        if k:
            nb.add("," + nb.ws())
        kind, text = cell
        nb.add("{" + nb.ws() + '"cell_type": ' + odd_string(kind, rng) + "," + nb.ws())
        if kind == "code":
            nb.add('"execution_count": ')
            nb.value(rng.choice([None, k, 7]))
            nb.add("," + nb.ws() + '"outputs": ')
            nb.value(rng.choice([[], [{"output_type": "stream", "name": "stdout", "text": ["ok\n", "x = 1\n"]}],
                                 [{"output_type": "execute_result", "data": {"text/plain": ["3"]},
                                   "metadata": {}, "execution_count": 3}]]))
            nb.add("," + nb.ws())
        nb.add('"metadata":' + nb.ws())
        nb.value(rng.choice([{}, {"tags": ["a/b"]}, {"collapsed": False, "scrolled": True}]))
        nb.add("," + nb.ws() + '"source":' + nb.ws())
        nb.source(text, kind == "code")
        nb.add(nb.ws() + "}")
    nb.add(nb.ws() + "]," + nb.ws() + '"metadata": ')
    nb.value(metadata)
    nb.add("," + nb.ws() + '"nbformat": 4,' + nb.ws() + '"nbformat_minor": 5' + nb.ws() + "}" + rng.choice(["", "\n"]))
    return nb


def expected_notebook(nb, formatted):
    """The predicted result: formatted[source] is the plain result or None."""
    out = []
    for p in nb.pieces:
        if isinstance(p, str):
            out.append(p)
            continue
        _, text, array, js = p
        result = formatted[text]
        if result is None:
            return None
        if result == text:
            out.append(js)
        elif array:
            lines = LINE_BREAK.sub(lambda m: m.group(0) + "\0", result).split("\0")
            out.append("[" + ", ".join(json.dumps(line, ensure_ascii=False) for line in lines if line) + "]")
        else:
            out.append(json.dumps(result, ensure_ascii=False))
    return "".join(out)


def check_notebooks(args, files, texts, configs, report):
    if args.notebooks <= 0:
        return
    rng = random.Random(1234 + args.minor)
    candidates = [t for t in texts if t is not None and len(t) < 30000]
    rng.shuffle(candidates)
    nbs = []
    for t in candidates:
        slices = cell_slices(t)
        if slices:
            nbs.append(build_notebook(slices, rng))
        if len(nbs) == args.notebooks:
            break
    if not nbs:
        return
    nb_dir = os.path.join(args.work, "notebooks")
    shutil.rmtree(nb_dir, ignore_errors=True)
    os.makedirs(nb_dir)
    nb_files, sources = [], []
    for k, nb in enumerate(nbs):
        path = os.path.join(nb_dir, "nb%d.ipynb" % k)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("".join(p if isinstance(p, str) else p[3] for p in nb.pieces))
        nb_files.append(path)
        sources.extend(p[1] for p in nb.pieces if not isinstance(p, str))
    sources = sorted(set(sources))
    cell_files = []
    for k, s in enumerate(sources):
        path = os.path.join(nb_dir, "cell%d.py" % k)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(s)
        cell_files.append(path)
    for width, hug in configs:
        # A cell's source is text, so a coding declaration in it decodes
        # nothing: it is formatted as given, like the notebook's cells.
        plain = run_twfmt(args, cell_files, os.path.join(nb_dir, "plain"), width, hug, text=True)
        formatted = {s: (r[1] if r[0] == "out" else None) for s, r in zip(sources, plain)}
        got = run_twfmt(args, nb_files, os.path.join(nb_dir, "got"), width, hug, notebook=True, text=True)
        bad, refused, changed = [], 0, 0
        for path, nb, r in zip(nb_files, nbs, got):
            want = expected_notebook(nb, formatted)
            refused += r[0] != "out"
            changed += r[0] == "out" and r[1] != "".join(p if isinstance(p, str) else p[3] for p in nb.pieces)
            if want is None and r[0] != "out":
                continue
            if want is None or r[0] != "out" or r[1] != want:
                bad.append("%s: %s" % (path, r[1][:200] if r[0] != "out" else "differs from the prediction"))
        print("notebooks width=%s hug=%s: %d notebooks, %d changed, %d refused, %d faults"
              % ("none" if width is None else width, "on" if hug else "off", len(nbs), changed, refused, len(bad)))
        for b in bad:
            print("  FAULT " + b)
        report["faults"] += len(bad)


def parse_widths(text):
    return [None if w == "none" else int(w) for w in text.split(",") if w]


def main():
    args = parse_args()
    if args.only and args.only != ("full" if args.full else "sample"):
        print("skipped: this is the %s run" % ("full" if args.full else "sample"))
        sys.exit(SKIPPED)
    if sys.version_info[:2] != (3, args.minor):
        python = difftest.pyenv_python({12: "3.12.1", 13: "3.13.0"}[args.minor])
        os.execv(python, [python, os.path.abspath(__file__)] + sys.argv[1:])
    sys.setrecursionlimit(10000)
    os.makedirs(args.work, exist_ok=True)
    if args.files:
        files = [line for line in open(args.files, encoding="utf-8").read().splitlines() if line]
    else:
        files = difftest.stdlib_files(args.minor, None)
        if not args.full:
            files = [f for f in files[::SAMPLE_EVERY] if os.path.getsize(f) <= SAMPLE_MAX_BYTES]
        third = args.third_party or ([THIRD_PARTY] if args.full and os.path.isdir(THIRD_PARTY) else [])
        if args.site_packages:
            third = third + [sysconfig.get_paths()["purelib"]]
        for tree in third:
            for d, dirs, names in os.walk(tree):
                dirs[:] = sorted(x for x in dirs if x != "__pycache__")
                files.extend(os.path.join(d, n) for n in sorted(names) if n.endswith(".py"))
    texts = []
    for f in files:
        with open(f, "rb") as fh:
            texts.append(decode(fh.read()))
    if args.spaced_brackets:
        files, texts = rewrite_spaced(files, texts, args.work)
    widths = parse_widths(args.widths)
    hugs = [h == "on" for h in args.hug.split(",")]
    configs = [(w, h) for w in widths for h in hugs]
    sweep = []
    if args.sweep:
        lo, _, hi = args.sweep.partition("-")
        sweep = [w for w in range(int(lo), int(hi or lo) + 1) if w not in widths]
    stride = FULL_SWEEP_STRIDE if args.full else SWEEP_STRIDE
    print("%d files (%d undecodable), %d configurations and %d more widths on slices of 1 in %d, CPython %s"
          % (len(files), texts.count(None), len(configs), len(sweep), stride, sys.version.split()[0]))
    report = {"faults": 0, "unstable": 0}
    checked = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        facts = list(pool.map(oracle_facts, [t if t is not None else "" for t in texts], files, chunksize=8))
        for w, h in configs:
            check_config(args, pool, checked, files, texts, facts, w, h, report)
        # Slice r of the files at the widths w with w % stride == r, one
        # twfmt run per slice and hug setting.
        for r in range(stride):
            part = [i for i in range(r, len(files), stride)]
            ws = [w for w in sweep if w % stride == r]
            if not part or not ws:
                continue
            for h in hugs:
                out_dir = os.path.join(args.work, "slice%d-h%d" % (r, h))
                part_files = [files[i] for i in part]
                by_width = run_twfmt(args, part_files, out_dir, ws, h, again=True)
                for w in ws:
                    check_config(args, pool, checked, part_files, [texts[i] for i in part],
                                 [facts[i] for i in part], w, h, report, " (slice)", results=by_width[w])
                shutil.rmtree(out_dir, ignore_errors=True)
    nb_configs = configs if args.full else [c for c in configs if c in SAMPLE_NOTEBOOK_CONFIGS]
    check_notebooks(args, files, texts, nb_configs, report)
    print("total: %d faults, %d unstable results" % (report["faults"], report["unstable"]))
    if report["faults"] or report["unstable"]:
        sys.exit(1)


if __name__ == "__main__":
    main()
