"""lint_files: snapshot conversion, the fixed settings, order and results."""

import unittest

from support import ERROR_TW002, HostCase, core, validation

SNAPSHOTS = [
    ("a.py", b"import os\n"),
    ("b.py", b"def f(:\n"),
    ("c.py", b"x = '\xff'\n"),
    ("d.py", b"x = 1\n"),
    ("e.py", b"import os  # noqa: F401\n"),
]


class BytesSub(bytes):
    pass


class LintTest(HostCase):
    def test_results(self):
        results = core.lint_files(SNAPSHOTS, ["F401"], [])
        self.assertEqual(results, [
            [("a.py", 1, 8, "F401", "warning", "`os` imported but unused.")],
            None,
            [("c.py", 1, 1, "TW002", "error", ERROR_TW002)],
            [],
            [],
        ])
        # A snapshot that does not compile is the caller's to judge: the host
        # is never asked.
        self.assertEqual(validation.calls, [])

    def test_gate(self):
        cases = [
            ([], [], [[], None, [("c.py", 1, 1, "TW002", "error", ERROR_TW002)], [], []]),
            ([""], ["F", "TK"], [[], None, [("c.py", 1, 1, "TW002", "error", ERROR_TW002)], [], []]),
            (("F40",), ("F401",), [[], None, [("c.py", 1, 1, "TW002", "error", ERROR_TW002)], [], []]),
        ]
        for select, ignore, expected in cases:
            with self.subTest(select=select, ignore=ignore):
                self.assertEqual(core.lint_files(SNAPSHOTS, select, ignore), expected)

    def test_strict_codes_stay_off(self):
        # The profile is fixed to the standard one.
        source = b"def get_value(count_int: int) -> int:\n    tmp = count_int\n    return tmp\n"
        (rows,) = core.lint_files([("p.py", source)], ["TW2"], [])
        self.assertEqual([r for r in rows if r[3] in ("TW203", "TW205", "TW206", "TW207")], [])

    def test_order_and_jobs(self):
        snapshots = [(f"m{i}.py", b"import os\n" if i % 2 else b"x == None\n") for i in range(50)]
        expected = core.lint_files(snapshots, ["E", "F"], [], 1)
        self.assertEqual([rows[0][0] for rows in expected], [p for p, _ in snapshots])
        for jobs in [0, 2, 7, 10**9, 2**64 - 1]:
            with self.subTest(jobs=jobs):
                self.assertEqual(core.lint_files(snapshots, ["E", "F"], [], jobs=jobs), expected)
        self.assertEqual(core.lint_files([], [], []), [])

    def test_paths_and_bytes_as_given(self):
        path = "caller\udcff.py"
        (rows,) = core.lint_files([(path, BytesSub(b"import os\n"))], ["F401"], [])
        self.assertIs(rows[0][0], path)

    def test_conversion_errors_carry_a_note(self):
        cases = [
            ({"snapshots": [["a.py", b""]]}, TypeError, None, "snapshots"),
            ({"snapshots": [("a.py", b"", 1)]}, ValueError,
             "expected tuple of length 2, but got tuple of length 3", "snapshots"),
            ({"snapshots": [("a.py",)]}, ValueError,
             "expected tuple of length 2, but got tuple of length 1", "snapshots"),
            ({"snapshots": [("a.py", "x = 1")]}, TypeError, None, "snapshots"),
            ({"snapshots": [("a.py", bytearray(b""))]}, TypeError, None, "snapshots"),
            ({"snapshots": [(b"a.py", b"")]}, TypeError, None, "snapshots"),
            ({"snapshots": "a.py"}, TypeError, None, "snapshots"),
            ({"snapshots": {("a.py", b"")}}, TypeError, None, "snapshots"),
            ({"select": "F"}, TypeError, None, "select"),
            ({"select": ["F", None]}, TypeError, None, "select"),
            ({"ignore": {"F": 1}}, TypeError, None, "ignore"),
            ({"jobs": -1}, OverflowError, None, "jobs"),
            ({"jobs": 2**100}, OverflowError, None, "jobs"),
            ({"jobs": "2"}, TypeError, None, "jobs"),
        ]
        for change, error, text, argument in cases:
            with self.subTest(change):
                kwargs = {"snapshots": SNAPSHOTS, "select": ["F"], "ignore": [], **change}
                with self.assertRaises(error) as caught:
                    core.lint_files(**kwargs)
                self.assertNote(caught, argument)
                if text:
                    self.assertEqual(str(caught.exception), text)


if __name__ == "__main__":
    unittest.main()
