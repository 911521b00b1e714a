"""README.md's Python examples, run against the built module, and the links
between README.md and docs/.

The convention the README states to its readers: every ```python block is
followed by a ```text block holding exactly what the block prints, and the
blocks, pasted in order at the prompt of one interactive session started at
the project root, each followed by a press of Enter, print that. They run
here twice in child interpreters whose working folder is the project root,
so that the README's own `sys.path[:0] = ["build", "tests/module/host"]`
finds the stand-in host package as it would for a reader: once compiled
whole, so that a failure names the README's line, and once pasted, line by
line, into the interactive interpreter, whose rules are stricter (a
statement right after an indented block needs a blank line between them,
and an expression's value is echoed). The child imports the module of
TW_MODULE_DIR (the build under test, the sanitizer build included) before
the first block, so that the README's `import tidewright_core` finds that
one already loaded instead of ./build's.

What the README shows beside its examples is compared with what it shows:
the quick start's output with a run of tools/check_tree.py on the same
library, and the tables of codes, the severities and the counts of style
codes with the engine's sources (the module has no list of its codes to
ask). Each comparison returns its differences, so that the tests can also
show it catching a README that drifted.
"""

import json
import os
import re
import subprocess
import sys
import unittest

from support import MODULE_DIR, ROOT

README = os.path.join(ROOT, "README.md")
DOCS = os.path.join(ROOT, "docs")
ENGINE = os.path.join(ROOT, "engine")
CHECK_TREE = os.path.join(ROOT, "tools", "check_tree.py")

# A fenced block: its language word, its text, and the line of its opening fence.
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)

RUN_BLOCKS = r"""
import contextlib, io, json, sys, traceback
module_dir, readme, blocks = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
sys.path.insert(0, module_dir)
import tidewright_core
del sys.path[0]
session = {"__name__": "__main__"}
outputs = []
for line, text in blocks:
    printed = io.StringIO()
    try:
        with contextlib.redirect_stdout(printed):
            # Blank lines first, so that a traceback names the README's lines.
            exec(compile("\n" * line + text, readme, "exec"), session)
    except BaseException:
        outputs.append({"printed": printed.getvalue(), "error": traceback.format_exc()})
        break
    outputs.append({"printed": printed.getvalue(), "error": None})
print(json.dumps({"module": tidewright_core.__file__, "outputs": outputs}))
"""

# Run by `python -i -c`: then the interactive loop reads the pasted lines
# from stdin. No prompts, so that what a block prints is all that comes
# between two marks.
PASTE_SETUP = r"""
import sys
sys.path.insert(0, sys.argv[1])
import tidewright_core
del sys.path[0]
sys.ps1 = sys.ps2 = ""
"""
# Printed after each block's Enter, at the top-level prompt; the text of no
# block holds it.
MARK = "\x1e"


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def fenced_blocks(text):
    """(language, text, line of the block's first text line, 0-based) of every
    fenced block, in order."""
    return [(m.group(1), m.group(2), text.count("\n", 0, m.start(2))) for m in FENCE.finditer(text)]


def examples(text):
    """(line, code, expected output) of every python block and the text block
    after it; a python block without one is an error."""
    blocks = fenced_blocks(text)
    found = []
    for i, (language, code, line) in enumerate(blocks):
        if language != "python":
            continue
        following = blocks[i + 1] if i + 1 < len(blocks) else None
        if following is None or following[0] != "text":
            raise AssertionError(f"README.md:{line}: a python block without a text block after it")
        found.append((line, code, following[1]))
    return found


def heading_anchor(heading):
    """The anchor a Markdown renderer gives a heading (GitHub's rule: lower
    case, punctuation dropped, blanks to hyphens)."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors(text):
    outside_fences = FENCE.sub("", text)
    return {heading_anchor(h) for h in re.findall(r"^#+ (.*)$", outside_fences, re.MULTILINE)}


# --- The quick start's output -------------------------------------------

QUICK_START_HEADER = re.compile(r"^tidewright_core (\S+) \(grammar (\S+)\) on (.+)$")
QUICK_START_SIZE = re.compile(
    r"^(\d+) files, (\d+\.\d) MB in \d+\.\d\d s \(\d+\.\d MB/s\); (\d+) files without rows$")
QUICK_START_ROWS = re.compile(r"^(\d+) rows:$")
QUICK_START_CODE = re.compile(r"^  (\S+)  (\S+) +(\d+)$")
QUICK_START_HOST = re.compile(r"^(\d+) files left to the host \(it compiles them itself\):$")
QUICK_START_MORE = re.compile(r"^  \.\.\. and (\d+) more$")


def parse_quick_start(lines):
    """The fields of check_tree.py's output, as printed or as the README shows
    it (where a line "  ..." may stand for left-out code lines). Raises
    ValueError, naming the line, for anything else."""
    lines = list(lines)

    def take(pattern, what):
        line = lines.pop(0) if lines else "(the end)"
        match = pattern.match(line)
        if not match:
            raise ValueError(f"not {what}: {line!r}")
        return match.groups()

    found = {}
    found["version"], found["grammar"], found["tree"] = take(QUICK_START_HEADER, "the first line")
    found["files"], found["megabytes"], found["without_rows"] = take(QUICK_START_SIZE, "the files line")
    found["rows"], = take(QUICK_START_ROWS, "the rows line")
    found["codes"], found["elided"] = [], False
    while lines and lines[0].startswith("  "):
        line = lines.pop(0)
        if line == "  ...":
            found["elided"] = True
            continue
        match = QUICK_START_CODE.match(line)
        if not match:
            raise ValueError(f"not a code line: {line!r}")
        found["codes"].append(match.groups())
    found["host_files"], found["host_paths"], found["host_more"] = "0", [], "0"
    if lines:
        found["host_files"], = take(QUICK_START_HOST, "the host line")
        while lines and lines[0].startswith("  "):
            line = lines.pop(0)
            more = QUICK_START_MORE.match(line)
            if more:
                found["host_more"] = more.group(1)
            else:
                found["host_paths"].append(line[2:])
    if lines:
        raise ValueError(f"more after the files left to the host: {lines[0]!r}")
    return found


def readme_quick_start(text):
    """The indented block of the quick start that shows check_tree.py's
    output, without its indentation."""
    lines = text.splitlines()
    start = next((n for n, line in enumerate(lines)
                  if line.startswith("    ") and QUICK_START_HEADER.match(line[4:])), None)
    if start is None:
        raise ValueError("README.md shows no output of check_tree.py")
    block = []
    for line in lines[start:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return parse_quick_start(block)


def quick_start_differences(text, run_output):
    """What the README's quick-start output says that a run of check_tree.py
    (its standard output) does not: every figure but the time."""
    try:
        shown = readme_quick_start(text)
    except ValueError as error:
        return [f"quick start: {error}"]
    run = parse_quick_start(run_output.splitlines())
    differences = []
    for field in ("version", "grammar", "files", "megabytes", "without_rows", "rows", "host_files",
                  "host_paths", "host_more"):
        if shown[field] != run[field]:
            differences.append(f"quick start: {field} {shown[field]!r}, a run {run[field]!r}")
    # The same library at another place (pyenv's root) is the same library.
    if shown["tree"].split("/")[-3:] != run["tree"].split("/")[-3:]:
        differences.append(f"quick start: on {shown['tree']!r}, a run on {run['tree']!r}")
    run_codes = {code: (code, severity, count) for code, severity, count in run["codes"]}
    for line in shown["codes"]:
        if run_codes.get(line[0]) != line:
            differences.append(f"quick start: {'  '.join(line)!r}, a run {run_codes.get(line[0])!r}")
    shown_order = [line[0] for line in shown["codes"]]
    if shown_order != [code for code in run_codes if code in shown_order]:
        differences.append(f"quick start: codes in the order {shown_order}, not the run's")
    left_out = [code for code in run_codes if code not in shown_order]
    if left_out and not shown["elided"]:
        differences.append(f"quick start: no '...' for the codes left out, {left_out}")
    if shown["elided"] and not left_out:
        differences.append("quick start: '...' where the run has no other code")
    return differences


# --- The codes and what the README says of them ----------------------------

# A C++ string literal (raw ones too) or comment, in one pass, so that a
# quote inside a comment, or a code named in one, is not taken for code.
CPP_TOKEN = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:\\.|[^"\\\n])*)"|//[^\n]*|/\*.*?\*/'
                       r"|'(?:\\.|[^'\\\n])*'", re.DOTALL)
CODE = re.compile(r"[A-Z]{1,2}\d{3}")
# Codes whose check the engine keeps but that no file that CPython compiles
# can produce, so that no call reports them (README, Lint codes).
NEVER_REPORTED = {
    "F406",  # `from module import *` below the module level: CPython refuses the file
}
NUMBER_WORDS = {word: n for n, word in enumerate(
    "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
    "fifteen sixteen seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three "
    "twenty-four twenty-five".split())}


def code_literals(cpp):
    """The code-shaped string literals of a C++ source, in order."""
    return [m.group(3) for m in CPP_TOKEN.finditer(cpp)
            if m.group(3) is not None and CODE.fullmatch(m.group(3))]


def function_body(path, signature):
    """The text of the function of `path` whose definition starts with
    `signature`, to its closing brace at the start of a line."""
    with open(path, encoding="utf-8") as file:
        cpp = file.read()
    match = re.search(r"^" + re.escape(signature) + r".*?^\}", cpp, re.MULTILINE | re.DOTALL)
    if not match:
        raise AssertionError(f"{os.path.relpath(path, ROOT)}: no function {signature}...")
    return match.group(0)


def engine_codes():
    """What the engine's sources define: every code they name, the codes of
    severity "error" (rules.cc's `row`, the one place rows are made) and the
    codes only the strict profile reports (settings.cc's gate)."""
    codes = set()
    for folder, _, names in os.walk(ENGINE):
        for name in names:
            if name.endswith((".cc", ".h")):
                with open(os.path.join(folder, name), encoding="utf-8") as file:
                    codes.update(code_literals(file.read()))
    errors = set(code_literals(function_body(os.path.join(ENGINE, "base", "rules.cc"), "Row row(")))
    gate = function_body(os.path.join(ENGINE, "base", "settings.cc"), "bool Settings::is_enabled(")
    strict = {code for statement in gate.split(";") if "is_strict()" in statement
              for code in code_literals(statement)}
    # An empty set would make every comparison below pass on nothing.
    if not (errors and strict and errors <= codes and strict <= codes):
        raise AssertionError(f"the engine's sources no longer read as expected: {errors}, {strict}")
    return {"codes": codes, "errors": errors, "strict": strict}


def section(text, heading):
    """The text under `heading` (a whole line) down to the next heading of
    its level or above; empty when there is no such heading."""
    level = len(heading) - len(heading.lstrip("#"))
    lines = FENCE.sub("", text).splitlines()
    if heading not in lines:
        return ""
    start = lines.index(heading) + 1
    end = next((n for n in range(start, len(lines))
                if re.match(r"#{1,%d} " % level, lines[n])), len(lines))
    return "\n".join(lines[start:end])


def tables(text):
    """The rows of each table of `text`, as lists of cells, without the
    header and its rule."""
    found, current = [], None
    for line in text.splitlines():
        if line.startswith("|"):
            if current is None:
                current = []
                found.append(current)
            current.append([cell.strip() for cell in line.strip().strip("|").split("|")])
        else:
            current = None
    return [rows[2:] for rows in found]


def readme_errors(text):
    """The codes that ### Rows lists as of severity "error"."""
    severity = re.search(r'"error" \(([^)]*)\)', " ".join(section(text, "### Rows").split()))
    return set(CODE.findall(severity.group(1))) if severity else set()


def number(word):
    return int(word) if word.isdigit() else NUMBER_WORDS.get(word.lower())


def codes_differences(text, engine):
    """What the README's tables of codes, its severities and its counts of
    style codes say that the engine's sources do not."""
    differences = []
    found = tables(section(text, "## Codes"))
    if len(found) != 2:
        return [f"## Codes: {len(found)} tables, not two"]
    style_rows, lint_rows = found
    style = sorted(c for c in engine["codes"] if c.startswith("TW"))
    lint = sorted(c for c in engine["codes"] if not c.startswith("TW") and c not in NEVER_REPORTED)
    for name, rows, expected in (("check_source", style_rows, style), ("lint_files", lint_rows, lint)):
        shown = [row[0] for row in rows]
        for code in sorted(set(shown)):
            if shown.count(code) > 1:
                differences.append(f"{name} table: {code} {shown.count(code)} times")
        if set(shown) - set(expected):
            differences.append(f"{name} table: {sorted(set(shown) - set(expected))}, not the engine's")
        if set(expected) - set(shown):
            differences.append(f"{name} table: without the engine's {sorted(set(expected) - set(shown))}")
    strict_rows = {row[0] for row in style_rows if len(row) > 1 and "(strict)" in row[1]}
    if strict_rows != engine["strict"]:
        differences.append(f"check_source table: (strict) on {sorted(strict_rows)}, "
                           f"strict-only {sorted(engine['strict'])}")

    shown_errors = readme_errors(text)
    if shown_errors != engine["errors"]:
        differences.append(f"### Rows: \"error\" for {sorted(shown_errors)}, "
                           f"the engine's {sorted(engine['errors'])}")

    flat = " ".join(text.split())
    span = re.search(r"the (\S+) codes from (TW\d{3}) to (TW\d{3})", flat)
    split = re.search(r"\((\S+) in every profile, (\S+) more in the strict one\)", flat)
    if not span or not split:
        return differences + ["the count of style codes (\"the N codes from TW... to TW...\", "
                              "\"(N in every profile, M more in the strict one)\") is gone"]
    in_span = [c for c in style if span.group(2) <= c <= span.group(3)]
    counts = [(span.group(1), len(in_span)), (split.group(1), len(set(in_span) - engine["strict"])),
              (split.group(2), len(set(in_span) & engine["strict"]))]
    for word, count in counts:
        if number(word) != count:
            differences.append(f"style codes: {word!r} where the engine has {count}")
    return differences


def run_severity_differences(text, run_output):
    """The codes of a check_tree.py run whose severity is not the one that
    the README's ### Rows gives them."""
    errors = readme_errors(text)
    return [f"### Rows: {code} is {severity} in a run"
            for code, severity, _ in parse_quick_start(run_output.splitlines())["codes"]
            if severity != ("error" if code in errors else "warning")]


class ReadmeExamplesTest(unittest.TestCase):
    maxDiff = None

    def test_examples_print_what_the_readme_shows(self):
        found = examples(read(README))
        # One per function at least, and the import before them.
        self.assertGreaterEqual(len(found), 5)
        done = subprocess.run(
            [sys.executable, "-c", RUN_BLOCKS, MODULE_DIR, README,
             json.dumps([(line, code) for line, code, _ in found])],
            cwd=ROOT, capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        result = json.loads(done.stdout)
        self.assertEqual(os.path.dirname(result["module"]), MODULE_DIR)
        for (line, _, expected), output in zip(found, result["outputs"]):
            with self.subTest(line=line + 1):
                self.assertIsNone(output["error"])
                self.assertEqual(output["printed"], expected)
        self.assertEqual(len(result["outputs"]), len(found))

    def test_blocks_paste_into_the_interactive_interpreter(self):
        found = examples(read(README))
        pasted = "".join(code + "\n" + f"print({MARK!r})\n" for _, code, _ in found)
        pasted += "print(tidewright_core.__file__)\n"
        env = {k: v for k, v in os.environ.items() if k != "PYTHONSTARTUP"}
        env["PYTHONIOENCODING"] = "utf-8"
        # Unbuffered, and the errors into the same pipe, so that a block's
        # traceback stands among what it printed.
        done = subprocess.run(
            [sys.executable, "-u", "-i", "-c", PASTE_SETUP, MODULE_DIR],
            cwd=ROOT, input=pasted, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, encoding="utf-8", env=env, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout[-3000:])
        *outputs, last = done.stdout.split(MARK + "\n")
        self.assertEqual(len(outputs), len(found), done.stdout[-3000:])
        for (line, _, expected), output in zip(found, outputs):
            with self.subTest(line=line + 1):
                self.assertEqual(output, expected)
        # The loop ends at the end of its input with a line break of its own.
        self.assertEqual(os.path.dirname(last.strip()), MODULE_DIR)

    def test_links_between_readme_and_docs_resolve(self):
        pages = [README] + sorted(os.path.join(DOCS, name) for name in os.listdir(DOCS)
                                  if name.endswith(".md"))
        texts = {page: read(page) for page in pages}
        for page, text in texts.items():
            for target in re.findall(r"\]\(([^)\s]+)\)", FENCE.sub("", text)):
                if re.match(r"\w+://", target):
                    continue
                path, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                with self.subTest(page=os.path.relpath(page, ROOT), target=target):
                    self.assertTrue(os.path.exists(linked))
                    if anchor:
                        self.assertIn(anchor, anchors(texts.get(linked) or read(linked)))

    def test_readme_keeps_its_reading_order(self):
        lines = read(README).splitlines()
        headings = [n for n, line in enumerate(lines) if line.startswith("#")]
        # A heading at least every 80 lines, to the end.
        for before, after in zip(headings, headings[1:] + [len(lines)]):
            self.assertLessEqual(after - before, 80, f"README.md:{before + 1}: {lines[before]}")
        # The quick start with both of its commands within the first 60 lines.
        start = lines.index("## Quick start")
        for command in ("bash tools/setup.sh && bash tools/build.sh && python3 tools/check_tree.py",
                        "bash tools/test.sh"):
            self.assertIn("    " + command, lines[start:60])


def drift(test, text, pattern, replacement, start=0):
    """`text` with the first match of `pattern` from `start` on replaced; the
    test fails if the README no longer holds what the pattern looks for."""
    drifted, count = re.subn(pattern, replacement, text[start:], count=1, flags=re.MULTILINE)
    test.assertEqual(count, 1, f"README.md no longer holds {pattern!r}")
    return text[:start] + drifted


class ReadmeCodesTest(unittest.TestCase):
    """The tables of codes, the severities and the counts of style codes,
    against the engine's sources."""

    maxDiff = None

    def test_codes_as_the_engine_defines_them(self):
        self.assertEqual(codes_differences(read(README), engine_codes()), [])

    def test_drifted_codes_are_caught(self):
        text, engine = read(README), engine_codes()
        cases = [
            # (what drifts, pattern, replacement, part of the difference)
            ("a style row removed", r"^\| TW303 \|.*\n", "", "without the engine's ['TW303']"),
            ("a lint row removed", r"^\| F633 \|.*\n", "", "without the engine's ['F633']"),
            ("a row added", r"^(\| TK107 \|.*\n)", r"\1| TK108 | a new check | own |\n",
             "['TK108'], not the engine's"),
            ("a row twice", r"^(\| F901 \|.*\n)", r"\1\1", "F901 2 times"),
            ("a never-reported code listed", r"^(\| F405 \|.*\n)",
             r"\1| F406 | star import inside a function | pyflakes |\n", "['F406'], not the engine's"),
            ("a strict mark lost", r"^(\| TW205 \|.*?) \(strict\)", r"\1", "(strict) on"),
            ("an error too many", r'("error"\s+\()', r"\1TW504, ", "### Rows"),
            ("an error missing", r",\s+TW503\)", ")", "### Rows"),
            ("the count", r"the \S+(\s+codes\s+from\s+TW)", r"the eighteen\1", "'eighteen'"),
            ("the strict count", r"\S+(\s+more\s+in\s+the\s+strict\s+one)", r"three\1", "'three'"),
        ]
        for what, pattern, replacement, expected in cases:
            with self.subTest(what):
                differences = codes_differences(drift(self, text, pattern, replacement), engine)
                self.assertTrue(any(expected in d for d in differences), differences)


@unittest.skipIf(sys.version_info[:2] != (3, 12),
                 "the README shows a run under 3.12 on its library, which the 3.12 suite compares; "
                 "here it would be the same interpreter, module and files again")
class ReadmeQuickStartTest(unittest.TestCase):
    """The quick start's output against a run of check_tree.py as the quick
    start runs it: on the installed 3.12 standard library."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        done = subprocess.run([sys.executable, CHECK_TREE, "--build", MODULE_DIR, "--jobs", "4"],
                              cwd=ROOT, capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise AssertionError(f"check_tree.py ended with {done.returncode}: {done.stderr[-3000:]}")
        cls.run_output = done.stdout

    def test_quick_start_shows_a_run(self):
        text = read(README)
        self.assertEqual(quick_start_differences(text, self.run_output), [], self.run_output)
        self.assertEqual(run_severity_differences(text, self.run_output), [])

    def test_drifted_quick_start_is_caught(self):
        text = read(README)
        start = text.index("\n    tidewright_core ")

        def plus_one(match):
            return match.group(1) + str(int(match.group(2)) + 1) + match.group(3)

        cases = [
            # (pattern, replacement, part of the difference), in the block
            (r"^(    )(\d+)( files, )", plus_one, "quick start: files '"),
            (r"(, )(\d+\.\d)( MB in)", r"\g<1>99.9\3", "megabytes"),
            (r"(; )(\d+)( files without rows)", plus_one, "without_rows"),
            (r"^(    )(\d+)( rows:)$", plus_one, "quick start: rows '"),
            (r"^(      TW\d{3}  \w+ +)(\d+)()$", plus_one, "quick start: '"),
            (r"^(      TW\d{3}  )\w+", r"\1notice", "quick start: '"),
            (r"^      \.\.\.\n", "", "no '...'"),
            (r"^      \S+\.py\n", "", "host_paths"),
            (r"^(    )(\d+)( files left to the host)", plus_one, "host_files"),
            (r"\(grammar 3\.12\)", "(grammar 3.13)", "grammar"),
        ]
        for pattern, replacement, expected in cases:
            with self.subTest(pattern):
                differences = quick_start_differences(drift(self, text, pattern, replacement, start),
                                                      self.run_output)
                self.assertTrue(any(expected in d for d in differences), differences)


if __name__ == "__main__":
    unittest.main()
