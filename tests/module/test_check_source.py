"""check_source: arguments, settings, rows and the host's fallback."""

import os
import sys
import tempfile
import unittest

from support import ERROR_TW002, HostCase, Settings, core, only, validation

LONG_LINE = b"x_value = '" + b"a" * 80 + b"'\n"
SYNTAX_ERROR = b"def f(:\n    pass\n"
# Refused by CPython as too deep: the parser's stack (MemoryError) and the
# compiler's recursion (RecursionError).
DEEP_UNARY = b"x = " + b"-" * 7000 + b"1\n"
LONG_CHAIN = b"x = " + b".".join([b"a"] * 120_000) + b"\n"


class Index:
    """An object that is a number only through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


class RecordingSettings:
    """Records the order in which attributes are read."""

    def __init__(self, **values):
        self.__dict__["values"] = values
        self.__dict__["read"] = []

    def __getattr__(self, name):
        self.read.append(name)
        if name not in self.values:
            raise AttributeError(name)
        return self.values[name]


class RowsTest(HostCase):
    def test_row_tuple(self):
        rows = core.check_source("pkg/mod.py", LONG_LINE, only("TW101"))
        self.assertEqual(rows, [("pkg/mod.py", 1, 80, "TW101", "error",
                                 "Line has 92 characters; limit is 79.")])
        self.assertEqual([type(v) for v in rows[0]], [str, int, int, str, str, str])

    def test_keywords_and_bytes_subclass(self):
        rows = core.check_source(settings=only("TW101"), raw=BytesSub(LONG_LINE), path="m.py")
        self.assertEqual([r[3] for r in rows], ["TW101"])

    def test_path_is_the_callers_object(self):
        for path in ["plain.py", "bad\udcff.py", "lone\ud800.py", StrSub("sub.py")]:
            with self.subTest(path=path):
                rows = core.check_source(path, LONG_LINE, only("TW101"))
                self.assertIs(rows[0][0], path)

    def test_undecodable_file_never_reaches_the_host(self):
        for raw in [b"x = '\xff'\n", b"# coding: latin-1\nx = 1\n"]:
            with self.subTest(raw=raw):
                rows = core.check_source("p.py", raw, only())
                self.assertEqual(rows, [("p.py", 1, 1, "TW002", "error", ERROR_TW002)])
        self.assertEqual(validation.calls, [])

    def test_declarations_read_as_cpython_reads_them(self):
        # A declaration on line 2 counts only after a blank or comment line 1;
        # aliases of UTF-8 are UTF-8; a declaration CPython cannot use at all
        # is CPython's refusal, so the host gives the verdict.
        cases = [
            (b"x = 1\n# coding: latin-1\ny = '\xc3\xa9'\n", []),
            (b"# coding: u8\nx = 1\n", []),
            (b"# coding: utf-8-unix\nx = 1\n", []),
            (b"#!/usr/bin/env python\n# coding: latin-1\nx = 1\n", [("p.py", 1, 1, "TW002", "error", ERROR_TW002)]),
            (b"# coding: utf8-sig\nx = 1\n", None),
            (b"\xef\xbb\xbf# coding: latin-1\nx = 1\n", None),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                validation.calls.clear()
                rows = core.check_source("p.py", raw, only())
                if expected is None:
                    # Whatever the host answers is the row; it was asked once.
                    self.assertEqual(len(validation.calls), 1)
                else:
                    self.assertEqual(rows, expected)
                    self.assertEqual(validation.calls, [])


class ArgumentsTest(HostCase):
    def test_binding_errors(self):
        cases = [
            ((), {}),
            (("p", b""), {}),
            (("p", b"", Settings(), 1), {}),
            (("p", b""), {"settings": Settings(), "extra": 1}),
            (("p", b"", Settings()), {"path": "q"}),
        ]
        for args, kwargs in cases:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError):
                    core.check_source(*args, **kwargs)

    def test_conversion_errors_carry_a_note(self):
        cases = [
            ({"path": 1}, "path"),
            ({"path": b"p.py"}, "path"),
            ({"raw": bytearray(b"x = 1\n")}, "raw"),
            ({"raw": memoryview(b"x = 1\n")}, "raw"),
            ({"raw": "x = 1\n"}, "raw"),
        ]
        for change, argument in cases:
            with self.subTest(change):
                kwargs = {"path": "p.py", "raw": b"x = 1\n", "settings": Settings(), **change}
                with self.assertRaises(TypeError) as caught:
                    core.check_source(**kwargs)
                self.assertNote(caught, argument)


class SettingsTest(HostCase):
    def check(self, **fields):
        return core.check_source("p.py", LONG_LINE, Settings(**{"select": ["TW101"], **fields}))

    def test_refused_values(self):
        cases = [
            ({"profile": None}, TypeError),
            ({"profile": b"strict"}, TypeError),
            ({"line_length": 79.0}, TypeError),
            ({"line_length": "79"}, TypeError),
            ({"line_length": -1}, OverflowError),
            ({"function_max_lines": 2**64}, OverflowError),
            ({"main_max_lines": Index(-5)}, OverflowError),
            ({"select": "TW"}, TypeError),
            ({"select": {"TW"}}, TypeError),
            ({"ignore": {"TW": 1}}, TypeError),
            ({"select": ["TW", 1]}, TypeError),
            ({"ignore": [b"TW"]}, TypeError),
            ({"select": None}, TypeError),
        ]
        for fields, error in cases:
            with self.subTest(fields):
                with self.assertRaises(error) as caught:
                    self.check(**fields)
                # Settings errors are the host's own: no argument note.
                self.assertFalse(getattr(caught.exception, "__notes__", None))

    def test_accepted_values(self):
        cases = [
            ({"line_length": True}, "Line has 92 characters; limit is 1."),
            ({"line_length": Index(90)}, "Line has 92 characters; limit is 90."),
            ({"line_length": 2**64 - 1}, None),
            ({"select": ("TW101",)}, "Line has 92 characters; limit is 79."),
            ({"select": ["TW101"], "ignore": ("TW2",)}, "Line has 92 characters; limit is 79."),
            ({"select": ["tw101"]}, None),
        ]
        for fields, message in cases:
            with self.subTest(fields):
                rows = self.check(**fields)
                self.assertEqual([r[5] for r in rows], [message] if message else [])

    def test_attributes_are_read_in_order_and_stop_at_the_first_error(self):
        values = {"profile": "standard", "line_length": 79, "function_preferred_lines": 40,
                  "function_max_lines": 50, "main_max_lines": 100, "select": ["TW"]}
        settings = RecordingSettings(**values)
        with self.assertRaises(AttributeError):
            core.check_source("p.py", b"", settings)
        self.assertEqual(settings.read, list(values) + ["ignore"])
        settings = RecordingSettings(**{**values, "line_length": "x"})
        with self.assertRaises(TypeError):
            core.check_source("p.py", b"", settings)
        self.assertEqual(settings.read, ["profile", "line_length"])


class HostFallbackTest(HostCase):
    def finish_with(self, verdict, raw=SYNTAX_ERROR, settings=None):
        validation.override = verdict if callable(verdict) else (lambda text, path: verdict)
        return core.check_source("p.py", raw, settings or Settings())

    def test_verdicts(self):
        row = ("p.py", 3, 5, "TW001", "error", "invalid syntax")
        cases = [
            (None, None),
            ((3, 5, "invalid syntax"), [row]),
            ((True, Index(5), "invalid syntax"), [("p.py", 1, 5, "TW001", "error", "invalid syntax")]),
            ((0, 0, ""), [("p.py", 0, 0, "TW001", "error", "")]),
            ((2**64 - 1, 1, "m"), [("p.py", 2**64 - 1, 1, "TW001", "error", "m")]),
        ]
        for verdict, expected in cases:
            with self.subTest(verdict):
                self.assertEqual(self.finish_with(verdict), expected)

    def test_tw001_ignores_gate_and_noqa(self):
        raw = b"def f(:  # noqa\n    pass\n# flake8: noqa\n"
        for settings in [only(), Settings(ignore=["TW", ""]), Settings(profile="strict")]:
            with self.subTest(settings):
                rows = self.finish_with((3, 5, "invalid syntax"), raw, settings)
                self.assertEqual(rows, [("p.py", 3, 5, "TW001", "error", "invalid syntax")])

    def test_bad_verdicts(self):
        cases = [
            ([3, 5, "m"], TypeError, "'list' object is not an instance of 'tuple'"),
            ("3:5 m", TypeError, "'str' object is not an instance of 'tuple'"),
            ((3, 5), ValueError, "expected tuple of length 3, but got tuple of length 2"),
            ((3, 5, "m", 1), ValueError, "expected tuple of length 3, but got tuple of length 4"),
            ((), ValueError, "expected tuple of length 3, but got tuple of length 0"),
            ((-1, 0, "m"), OverflowError, None),
            ((1, -3, "m"), OverflowError, None),
            ((2**64, 0, "m"), OverflowError, None),
            ((3.0, 5, "m"), TypeError, None),
            ((3, "5", "m"), TypeError, None),
            ((3, 5, 7), TypeError, "'int' object is not an instance of 'str'"),
            ((3, 5, b"m"), TypeError, "'bytes' object is not an instance of 'str'"),
        ]
        for verdict, error, text in cases:
            with self.subTest(verdict):
                with self.assertRaises(error) as caught:
                    self.finish_with(verdict)
                if text:
                    self.assertEqual(str(caught.exception), text)

    def test_host_errors_pass_unchanged(self):
        class HostBroke(Exception):
            pass

        def broken(text, path):
            raise HostBroke("host says no")

        with self.assertRaises(HostBroke):
            self.finish_with(broken)
        # A KeyboardInterrupt in the host is not turned into anything else.
        with self.assertRaises(KeyboardInterrupt):
            self.finish_with(lambda t, p: (_ for _ in ()).throw(KeyboardInterrupt()))

    def test_missing_host(self):
        saved = sys.modules.get("tidewright.validation")
        sys.modules["tidewright.validation"] = None
        try:
            with self.assertRaises(ImportError):
                core.check_source("p.py", SYNTAX_ERROR, Settings())
        finally:
            sys.modules["tidewright.validation"] = saved
        saved_function = validation.compile_error_tuple
        del validation.compile_error_tuple
        try:
            with self.assertRaises(AttributeError):
                core.check_source("p.py", SYNTAX_ERROR, Settings())
        finally:
            validation.compile_error_tuple = saved_function

    def test_host_message_subclass_becomes_plain_str(self):
        rows = self.finish_with((1, 1, StrSub("msg")))
        self.assertIs(type(rows[0][5]), str)
        self.assertEqual(rows[0][5], "msg")

    def test_host_sees_decoded_text_and_the_callers_path(self):
        cases = [
            (SYNTAX_ERROR, SYNTAX_ERROR.decode()),
            (b"\xef\xbb\xbfdef f(:\n", "def f(:\n"),
            # Refused by the encoding rules (a byte-order mark with another
            # declared encoding): still handed over without its mark.
            (b"\xef\xbb\xbf# coding: latin-1\nx = 1\n", "# coding: latin-1\nx = 1\n"),
            (b"# -*- coding: utf-8 -*-\nx = (\n", "# -*- coding: utf-8 -*-\nx = (\n"),
            (b"x = 1\0\n", "x = 1\0\n"),
        ]
        path = "caller\udcfe.py"
        validation.override = lambda text, path: None
        for raw, text in cases:
            with self.subTest(raw=raw):
                validation.calls.clear()
                self.assertIsNone(core.check_source(path, raw, Settings()))
                (seen_text, seen_path), = validation.calls
                self.assertEqual(seen_text, text)
                self.assertIs(seen_path, path)

    def test_real_host_verdict(self):
        # CPython 3.12 and 3.13 refuse a file nested too deeply with the
        # parser's MemoryError or the compiler's RecursionError, neither of
        # which names a place: the verdict is still a row, at 1, 1.
        cases = [
            (SYNTAX_ERROR, 1, 7, "invalid syntax"),
            (DEEP_UNARY, 1, 1, "Parser stack overflowed - Python source too complex to parse"),
            (LONG_CHAIN, 1, 1, "maximum recursion depth exceeded during compilation"),
        ]
        for raw, line, column, message in cases:
            with self.subTest(message):
                rows = core.check_source("p.py", raw, Settings())
                self.assertEqual(rows, [("p.py", line, column, "TW001", "error", message)])
        self.assertEqual(core.check_source("p.py", b"x = 1\n", only()), [])

    def test_host_out_of_memory_is_no_verdict(self):
        # A MemoryError without the parser's message is the process running
        # out of memory, which says nothing about the file: it comes out.
        def out_of_memory(*args, **kwargs):
            raise MemoryError()

        validation.compile = out_of_memory
        self.addCleanup(delattr, validation, "compile")
        with self.assertRaises(MemoryError):
            core.check_source("p.py", DEEP_UNARY, Settings())


class NoqaTest(HostCase):
    """A noqa comment covers its own line: one that ends a run of lines joined
    by a backslash or a multi-line string leaves the rows of the run's other
    lines, while lint_files reads it for the whole run, as flake8 and ruff
    do."""

    LONG = "a" * 80
    X_CONST = (1, 1, "TW102", "warning", "Constant 'x' should be UPPER_CASE ('X').")
    X_SHORT = (1, 1, "TW201", "warning", "Name 'x' is a single character; use a meaningful name.")

    def cases(self):
        long = self.LONG
        return [
            ("x = \\\n    1  # noqa\n", [self.X_CONST, self.X_SHORT]),
            ("x = 1; \\\ny = 2  # noqa: TW201\n",
             [self.X_CONST, self.X_SHORT, (2, 1, "TW102", "warning", "Constant 'y' should be UPPER_CASE ('Y').")]),
            (f'name = """{long}\nend"""  # noqa\n',
             [(1, 1, "TW102", "warning", "Constant 'name' should be UPPER_CASE ('NAME')."),
              (1, 80, "TW101", "error", "Line has 90 characters; limit is 79.")]),
            (f'"""Doc.\n\n{long}\n"""  # noqa: TW101\n', [(3, 80, "TW101", "error", "Line has 80 characters; limit is 79.")]),
            (f'msg = f"""{{1}}{long}\n"""  # noqa\n', [(1, 80, "TW101", "error", "Line has 93 characters; limit is 79.")]),
            (f'text = """{long}\n""".lstrip()  # noqa\n', [(1, 80, "TW101", "error", "Line has 90 characters; limit is 79.")]),
            (f'text = """\n{long}"""  # noqa\n', [(1, 1, "TW102", "warning", "Constant 'text' should be UPPER_CASE ('TEXT').")]),
            ("x = (\n    1)  # noqa\n", [self.X_CONST, self.X_SHORT]),
            (f'# flake8: noqa: TW101\nname = """{long}\n"""\n',
             [(2, 1, "TW102", "warning", "Constant 'name' should be UPPER_CASE ('NAME').")]),
        ]

    def test_check_source_and_check_files(self):
        settings = only("TW101", "TW102", "TW201")
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for i, (text, rows) in enumerate(self.cases()):
                path = os.path.join(folder, f"m{i}.py")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                paths.append(path)
                with self.subTest(text=text):
                    self.assertEqual(core.check_source("m.py", text.encode(), settings),
                                     [("m.py", *row) for row in rows])
            expected = [[(p, *row) for row in rows] for p, (_, rows) in zip(paths, self.cases())]
            self.assertEqual(core.check_files(paths, settings), expected)

    def test_lint_files_reads_the_whole_run(self):
        cases = [
            (b"value = undefined + \\\n    1  # noqa\n", []),
            (b'value = """\n""".join(undefined)  # noqa: F821\n', []),
            (b'value = f"""{undefined}\n"""  # noqa: F821\n', []),
            (b"value = (undefined +\n    1)  # noqa\n",
             [("p.py", 1, 10, "F821", "warning", "Undefined name `undefined`.")]),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                self.assertEqual(core.lint_files([("p.py", raw)], ["F821"], []), [expected])


if __name__ == "__main__":
    unittest.main()
