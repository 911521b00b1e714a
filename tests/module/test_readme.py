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


if __name__ == "__main__":
    unittest.main()
