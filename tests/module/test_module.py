"""The module object: attributes, docstrings, signatures, initialisation."""

import importlib.util
import inspect
import os
import subprocess
import sys
import tempfile
import unittest

from support import MODULE_DIR, ROOT, core

DOCS = {
    "check_source": (
        "(path, raw, settings)",
        "Check one file's bytes; `settings` is a tidewright.models.Settings.\n"
        "None means: check this file with the Python engine (see `finish`).",
    ),
    "check_files": (
        "(paths, settings, jobs=0)",
        "Read and check many files in parallel (`jobs` threads, 0 = one per\n"
        "core); an unreadable file raises OSError.",
    ),
    "lint_files": (
        "(snapshots, select, ignore, jobs=0)",
        "Lint (path, bytes) snapshots in parallel (`jobs` threads, 0 = one per\n"
        "core). A file that does not compile gives None, so the caller can take\n"
        "CPython's exact refusal from the Python engine.",
    ),
    "format_text": (
        "(text, path, width=None, hug=False, notebook=False)",
        "Format decoded source (or notebook JSON when `notebook`), or None when\n"
        "it cannot be formatted (the caller then reports the Python engine's\n"
        "exact refusal).",
    ),
}


def fresh_module():
    """Executes the module's initialisation again, into a new module object."""
    spec = importlib.util.spec_from_file_location("tidewright_core", core.__file__)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class FakeVersionInfo:
    def __init__(self, minor):
        self.minor = minor


class ModuleTest(unittest.TestCase):
    def test_attributes_in_order(self):
        public = [name for name in vars(core)
                  if not name.startswith("__") or name == "__version__"]
        self.assertEqual(public, ["PYTHON_GRAMMAR", "check_source", "check_files", "lint_files",
                                  "format_text", "__version__", "RULE_CONTRACT_VERSION"])
        self.assertEqual(core.__name__, "tidewright_core")
        self.assertEqual(core.__doc__, "")
        self.assertEqual(core.__version__, "0.5.1")
        self.assertIs(type(core.RULE_CONTRACT_VERSION), int)
        self.assertEqual(core.RULE_CONTRACT_VERSION, 5)

    def test_grammar_follows_the_interpreter(self):
        expected = os.environ.get("TW_EXPECT_GRAMMAR")
        minor = sys.version_info.minor
        self.assertEqual(core.PYTHON_GRAMMAR,
                         expected or f"3.{12 if minor < 13 else 13 if minor == 13 else 14}")
        self.assertEqual(core.PYTHON_GRAMMAR, f"3.{min(max(minor, 12), 14)}")

    def test_docstrings_and_signatures(self):
        for name, (signature, doc) in DOCS.items():
            with self.subTest(name):
                function = getattr(core, name)
                self.assertEqual(function.__text_signature__, signature)
                self.assertEqual(function.__doc__, doc)
                self.assertEqual(str(inspect.signature(function)), signature)

    def test_no_exception_class_is_published(self):
        for name, value in vars(core).items():
            self.assertFalse(isinstance(value, type), name)

    def test_executing_again_gives_a_working_module(self):
        second = fresh_module()
        self.assertIsNot(second, core)
        self.assertEqual(second.PYTHON_GRAMMAR, core.PYTHON_GRAMMAR)
        self.assertEqual(second.format_text("x = 1\n", "p.py"), "x = 1\n")

    def test_initialisation_reads_the_minor_version(self):
        saved = sys.version_info
        cases = [
            (-1, OverflowError, "out of range integral type conversion attempted"),
            (2**32, OverflowError, "out of range integral type conversion attempted"),
            ("12", TypeError, None),
        ]
        try:
            for minor, error, text in cases:
                with self.subTest(minor=minor):
                    sys.version_info = FakeVersionInfo(minor)
                    with self.assertRaises(error) as caught:
                        fresh_module()
                    if text:
                        self.assertEqual(str(caught.exception), text)
            # The grammar is fixed by the first initialisation: analyses
            # already running must never see it change under them.
            sys.version_info = FakeVersionInfo(14)
            self.assertEqual(fresh_module().PYTHON_GRAMMAR, core.PYTHON_GRAMMAR)
        finally:
            sys.version_info = saved


# Runs the four functions in a sub-interpreter that shares the main one's
# lock (the legacy kind), then in one with a lock of its own, each writing
# what it got to a file.
SUBINTERPRETER_SCRIPT = r"""
import sys
import _testcapi
try:
    import _xxsubinterpreters as interpreters
except ImportError:
    import _interpreters as interpreters
out, module_dir, host_dir = sys.argv[1:4]
code = f'''
import sys
sys.path[:0] = [{module_dir!r}, {host_dir!r}]
try:
    import tidewright_core as core
    from tidewright.models import Settings
    said = [core.check_source("p.py", b"import os\\n", Settings(select=["TW3"])),
            core.check_files([], Settings()),
            core.lint_files([("p.py", b"import os\\n")], ["F"], []),
            core.format_text("x=1\\n", "p.py")]
except BaseException as error:
    said = type(error).__name__ + ": " + str(error)
with open({out!r}, "a") as f:
    f.write(repr(said) + "\\n")
'''
_testcapi.run_in_subinterp(code)
interpreters.run_string(interpreters.create(), code)
"""


class SubInterpreterTest(unittest.TestCase):
    def test_legacy_subinterpreters_only(self):
        # The module keeps process-wide state (the grammar, the pools), so it
        # declares no support for an interpreter with a lock of its own.
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "said")
            host = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host")
            done = subprocess.run([sys.executable, "-c", SUBINTERPRETER_SCRIPT, out, MODULE_DIR,
                                   host], capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out) as f:
                said = [eval(line) for line in f]
        unused = ("p.py", 1, 8, "F401", "warning", "`os` imported but unused.")
        self.assertEqual(said, [
            [[("p.py", 1, 1, "TW301", "warning", "Missing docstring in module.")], [], [[unused]],
             "x = 1\n"],
            "ImportError: module tidewright_core does not support loading in subinterpreters",
        ])


class CheckTreeTest(unittest.TestCase):
    """tools/check_tree.py, the README's run over a tree."""

    def run_tool(self, tree):
        tool = os.path.join(ROOT, "tools", "check_tree.py")
        # Strict UTF-8 output, as under a UTF-8 locale other than C's.
        return subprocess.run([sys.executable, tool, tree, "--build", MODULE_DIR],
                              capture_output=True, text=True, errors="surrogateescape", timeout=120,
                              env=dict(os.environ, PYTHONIOENCODING="utf-8"))

    def test_counts_a_tree_and_refuses_a_missing_one(self):
        with tempfile.TemporaryDirectory() as tree:
            for name, text in [("a.py", "import os\n"), ("b.py", "x = 1\n"), ("c.txt", "")]:
                with open(os.path.join(tree, name), "w") as f:
                    f.write(text)
            done = self.run_tool(tree)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("\n2 files, ", done.stdout)
            missing = os.path.join(tree, "gone")
            done = self.run_tool(missing)
            self.assertNotEqual(done.returncode, 0)
            self.assertEqual(done.stdout, "")
            self.assertIn(f"{missing}: no such file or folder", done.stderr)

    def test_runs_to_the_end_over_every_kind_of_refusal(self):
        # CPython refuses the two deep files with a MemoryError (the
        # parser's stack) and a RecursionError (the compiler's); the host's
        # verdict for each is a TW001 row, as for the syntax error, and the
        # run goes on to the files after them.
        files = {
            "a_syntax.py": b"def f(:\n",
            "b_deep/unary.py": b"x = " + b"-" * 7000 + b"1\n",
            "b_deep/chain.py": b"x = " + b".".join([b"a"] * 120_000) + b"\n",
            "c_undecodable.py": b"x = '\xff'\n",
            "d_latin.py": b"# coding: latin-1\nx = 1\n",
            "e_unknown_coding.py": b"# coding: uft-8\nX = 1\n",
            # A name that no UTF-8 locale can print as text.
            os.fsdecode(b"e_\xff.py"): b"# coding: uft-8\nX = 1\n",
            "f_clean.py": b'"""Clean."""\n',
            "g_long.py": b'"""Long."""\n\nTEXT = "' + b"a" * 80 + b'"\n',
        }
        with tempfile.TemporaryDirectory() as tree:
            for name, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                with open(os.path.join(tree, name), "wb") as f:
                    f.write(data)
            done = self.run_tool(tree)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        lines = done.stdout.splitlines()
        self.assertRegex(lines[1], r"^9 files, 0\.2 MB in \d+\.\d\d s \(\d+\.\d MB/s\); 1 files without rows$")
        self.assertEqual(lines[:1] + lines[2:], [
            f"tidewright_core {core.__version__} (grammar {core.PYTHON_GRAMMAR}) on {tree}",
            "6 rows:",
            "  TW001  error    3",
            "  TW002  error    2",
            "  TW101  error    1",
            "2 files left to the host (it compiles them itself):",
            "  e_unknown_coding.py",
            "  " + os.fsdecode(b"e_\xff.py"),
        ])


if __name__ == "__main__":
    unittest.main()
