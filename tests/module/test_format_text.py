"""format_text: arguments, widths, flags and refusals."""

import json
import unittest

from support import HostCase, core

NOTEBOOK = json.dumps({
    "cells": [
        {"cell_type": "code", "source": ["x=1\n"], "metadata": {}, "outputs": [],
         "execution_count": None},
        {"cell_type": "markdown", "source": ["x=1"], "metadata": {}},
    ],
    "metadata": {"language_info": {"name": "python"}},
    "nbformat": 4,
    "nbformat_minor": 5,
})

LONG = "result = some_function(first_argument, second_argument, third_argument, fourth)\n"


def numpy_like_bool(value):
    """A stand-in for NumPy's boolean scalar, recognised by module and name."""
    cls = type("bool_", (), {"__bool__": lambda self: value, "__module__": "numpy"})
    return cls()


class FormatTest(HostCase):
    def test_formats(self):
        self.assertEqual(core.format_text("x=1\n", "p.py"), "x = 1\n")
        self.assertEqual(core.format_text(text="x = 1\r\n", path="p.py"), "x = 1\r\n")
        wrapped = core.format_text(LONG, "p.py", 40)
        self.assertIsInstance(wrapped, str)
        self.assertTrue(all(len(line) <= 40 for line in wrapped.splitlines()), wrapped)
        self.assertEqual(core.format_text(LONG, "p.py", 200), LONG)

    def test_refusals_give_none(self):
        cases = [
            ("def f(:\n", {}),
            ("x = 1\0\n", {}),
            (LONG, {"width": 0}),
            (LONG, {"width": 39}),
            (LONG, {"width": 201}),
            # Judged on the whole value: not narrowed to 80 first.
            (LONG, {"width": 2**32 + 80}),
            (LONG, {"width": 2**64 - 1}),
            ("not json", {"notebook": True}),
            ('{"cells": []}', {"notebook": True}),
        ]
        for text, options in cases:
            with self.subTest(text=text[:20], options=options):
                self.assertIsNone(core.format_text(text, "p.py", **options))

    def test_notebook(self):
        formatted = core.format_text(NOTEBOOK, "n.ipynb", notebook=True)
        self.assertEqual(formatted, NOTEBOOK.replace('"x=1\\n"', '"x = 1\\n"', 1))
        self.assertEqual(core.format_text(NOTEBOOK, "n.ipynb", None, False, numpy_like_bool(True)),
                         formatted)
        # Read as Python source, the notebook's JSON is a dict display.
        self.assertEqual(core.format_text(NOTEBOOK, "n.ipynb", notebook=numpy_like_bool(False)),
                         core.format_text(NOTEBOOK, "n.ipynb", notebook=False))

    def test_conversion_errors_carry_a_note(self):
        cases = [
            ({"text": b"x = 1\n"}, TypeError, "text"),
            ({"text": "x = '\ud800'\n"}, UnicodeEncodeError, "text"),
            ({"path": None}, TypeError, "path"),
            ({"width": -1}, OverflowError, "width"),
            ({"width": 2**64}, OverflowError, "width"),
            ({"width": 80.0}, TypeError, "width"),
            ({"width": "80"}, TypeError, "width"),
            ({"hug": 1}, TypeError, "hug"),
            ({"hug": None}, TypeError, "hug"),
            ({"notebook": 0}, TypeError, "notebook"),
            ({"notebook": "yes"}, TypeError, "notebook"),
        ]
        for change, error, argument in cases:
            with self.subTest(change):
                kwargs = {"text": "x = 1\n", "path": "p.py", **change}
                with self.assertRaises(error) as caught:
                    core.format_text(**kwargs)
                self.assertNote(caught, argument)

    def test_path_may_hold_surrogates(self):
        self.assertEqual(core.format_text("x=1\n", "bad\udcff.py"), "x = 1\n")


if __name__ == "__main__":
    unittest.main()
