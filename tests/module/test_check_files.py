"""check_files: reading, the per-call pool, order, and the batch's errors."""

import gc
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import unittest

from support import ERROR_TW002, HOST_DIR, MODULE_DIR, HostCase, Settings, core, native_threads, only, validation

FILES = {
    "a_long.py": b"x_value = '" + b"a" * 80 + b"'\n",
    "b_ok.py": b"x = 1\n",
    "c_syntax.py": b"def f(:\n    pass\n",
    "d_latin.py": b"# coding: latin-1\nx = '\xe9'\n",
    "e_empty.py": b"",
    "f_nul.py": b"x = 1\0\n",
    "g_syntax.py": b"if True:\npass\n",
}


class TreeCase(HostCase):
    def setUp(self):
        super().setUp()
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.paths = []
        for name, data in FILES.items():
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(data)
            self.paths.append(path)

    def expected(self, settings):
        # check_files is check_source over each file's bytes.
        result = []
        for path in self.paths:
            with open(path, "rb") as f:
                result.append(core.check_source(path, f.read(), settings))
        return result


class BatchTest(TreeCase):
    def test_results_in_input_order_for_any_jobs(self):
        settings = only("TW101")
        expected = self.expected(settings)
        self.assertEqual(expected[0][0][3], "TW101")
        self.assertEqual(expected[1], [])
        self.assertEqual(expected[2], [(self.paths[2], 1, 7, "TW001", "error", "invalid syntax")])
        self.assertEqual(expected[3], [(self.paths[3], 1, 1, "TW002", "error", ERROR_TW002)])
        for jobs in [0, 1, 2, 3, 64, 10**6, 2**64 - 1, True]:
            with self.subTest(jobs=jobs):
                self.assertEqual(core.check_files(self.paths, settings, jobs), expected)
                self.assertEqual(core.check_files(list(reversed(self.paths)), settings, jobs=jobs),
                                 list(reversed(expected)))
        self.assertEqual(core.check_files(paths=tuple(self.paths), settings=settings), expected)

    def test_rows_carry_the_callers_path_objects(self):
        paths = [os.path.join(self.dir, name) for name in FILES]
        results = core.check_files(paths, Settings())
        for path, rows in zip(paths, results):
            for row in rows or []:
                self.assertIs(row[0], path)

    def test_rows_through_a_path_subclass_are_still_collected(self):
        # A str subclass path can hold the rows that hold it: that cycle
        # must stay visible to the collector.
        freed = []

        class Path(str):
            def __del__(self):
                freed.append(True)

        path = Path(self.paths[0])
        (rows,) = core.check_files([path], only("TW101"))
        self.assertTrue(rows)
        path.rows = rows
        del path, rows
        gc.collect()
        self.assertEqual(freed, [True])

    def test_empty_batch(self):
        self.assertEqual(core.check_files([], Settings()), [])
        self.assertEqual(core.check_files((), Settings(), 5), [])

    def test_host_called_in_input_order_for_refused_files_only(self):
        core.check_files(self.paths, Settings(), 4)
        self.assertEqual(self.host_paths(),
                         [p for p in self.paths if p.endswith(("c_syntax.py", "f_nul.py", "g_syntax.py"))])

    def test_first_host_error_ends_the_call(self):
        def fail_on_first(text, path):
            raise RuntimeError(path)

        validation.override = fail_on_first
        with self.assertRaises(RuntimeError) as caught:
            core.check_files(self.paths, Settings())
        self.assertTrue(str(caught.exception).endswith("c_syntax.py"))
        self.assertEqual(len(validation.calls), 1)

    def test_undecodable_file_name(self):
        name = os.fsdecode(b"bad\xff\xfe.py")
        self.assertIn("\udcff", name)
        with open(os.path.join(os.fsencode(self.dir), b"bad\xff\xfe.py"), "wb") as f:
            f.write(FILES["a_long.py"])
        (path,) = [os.path.join(self.dir, n) for n in os.listdir(self.dir) if "\udcff" in n]
        (rows,) = core.check_files([path], only("TW101"))
        self.assertEqual([r[3] for r in rows], ["TW101"])
        self.assertIs(rows[0][0], path)


class ErrorsTest(TreeCase):
    def test_conversion_errors_carry_a_note(self):
        cases = [
            ({"paths": "a.py"}, TypeError, "paths"),
            ({"paths": [pathlib.Path("a.py")]}, TypeError, "paths"),
            ({"paths": [b"a.py"]}, TypeError, "paths"),
            ({"paths": {"a.py"}}, TypeError, "paths"),
            ({"paths": None}, TypeError, "paths"),
            ({"jobs": -1}, OverflowError, "jobs"),
            ({"jobs": -(2**70)}, OverflowError, "jobs"),
            ({"jobs": 2**64}, OverflowError, "jobs"),
            ({"jobs": 2**200}, OverflowError, "jobs"),
            ({"jobs": 1.0}, TypeError, "jobs"),
            ({"jobs": None}, TypeError, "jobs"),
        ]
        for change, error, argument in cases:
            with self.subTest(change):
                kwargs = {"paths": self.paths, "settings": Settings(), **change}
                with self.assertRaises(error) as caught:
                    core.check_files(**kwargs)
                self.assertNote(caught, argument)
        self.assertEqual(validation.calls, [])

    def test_settings_are_read_after_paths_and_jobs(self):
        with self.assertRaises(OverflowError):
            core.check_files(self.paths, object(), -1)
        with self.assertRaises(AttributeError):
            core.check_files(self.paths, object(), 1)

    def test_unreadable_files(self):
        missing = os.path.join(self.dir, "missing.py")
        cases = [
            (missing, f"{missing}: No such file or directory (os error 2)"),
            (self.dir, f"{self.dir}: Is a directory (os error 21)"),
            (missing + "\0x", f"{missing}\0x: file name contained an unexpected NUL byte"),
        ]
        for bad, message in cases:
            with self.subTest(bad=bad):
                validation.reset()
                # The first file alone would call the host; nothing is
                # analysed once a later file cannot be read.
                with self.assertRaises(OSError) as caught:
                    core.check_files([self.paths[2], bad, self.paths[0]], Settings())
                self.assertIs(type(caught.exception), OSError)
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(validation.calls, [])

    @unittest.skipIf(os.geteuid() == 0, "root may read any file")
    def test_unreadable_permission(self):
        os.chmod(self.paths[1], 0)
        with self.assertRaises(OSError) as caught:
            core.check_files(self.paths, Settings())
        self.assertEqual(str(caught.exception),
                         f"{self.paths[1]}: Permission denied (os error 13)")


class ThreadsTest(TreeCase):
    def test_no_native_thread_outlives_a_call(self):
        before = native_threads()
        for jobs in [0, 1, 8, 10**6]:
            core.check_files(self.paths * 20, Settings(), jobs)
            core.lint_files([(p, b"import os\n") for p in self.paths], [""], [], jobs)
            core.check_files([], Settings(), jobs)
            self.assertEqual(native_threads(), before, jobs)

    def test_host_error_mid_batch_stops_and_joins_the_workers(self):
        # Files are finished while later ones are still being analysed: a
        # host error ends the call at once, and the workers still busy with
        # the rest of the batch are stopped and joined before it returns.
        seen = []

        def fail_on_third(text, path):
            seen.append(path)
            if len(seen) == 3:
                raise RuntimeError("third")
            return None

        before = native_threads()
        validation.override = fail_on_third
        paths = self.paths * 300
        for jobs in [1, 8]:
            with self.subTest(jobs=jobs):
                seen.clear()
                with self.assertRaises(RuntimeError):
                    core.check_files(paths, Settings(), jobs)
                refused = [p for p in paths if p.endswith(("c_syntax.py", "f_nul.py", "g_syntax.py"))]
                self.assertEqual(seen, refused[:3])
                self.assertEqual(native_threads(), before)
        validation.reset()
        self.assertEqual(core.check_files(paths, only("TW101"), 8),
                         self.expected(only("TW101")) * 300)

    def test_fork_after_a_call_gives_no_warning(self):
        script = (
            "import os, sys\n"
            f"sys.path[:0] = [{MODULE_DIR!r}, {HOST_DIR!r}]\n"
            "import tidewright_core\n"
            "from tidewright.models import Settings\n"
            f"tidewright_core.check_files({self.paths!r} * 10, Settings(), 8)\n"
            "tidewright_core.lint_files([('p', b'x = 1')] * 50, ['E'], [], 8)\n"
            "tidewright_core.format_text('x = 1\\n', 'p', 80)\n"
            "pid = os.fork()\n"
            "if pid == 0:\n"
            "    os._exit(0)\n"
            "os.waitpid(pid, 0)\n"
        )
        done = subprocess.run([sys.executable, "-W", "error", "-c", script],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")

    def test_python_threads_calling_at_once(self):
        settings = Settings(select=["TW", "E", "F"])
        expected = core.check_files(self.paths, settings, 2)
        results = [None] * 8
        errors = []
        barrier = threading.Barrier(8)

        def run(i):
            try:
                barrier.wait()
                results[i] = [core.check_files(self.paths, settings, i % 3) for _ in range(10)]
            except BaseException as error:  # reported below, on the main thread
                errors.append(error)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        for per_thread in results:
            self.assertEqual(per_thread, [expected] * 10)


if __name__ == "__main__":
    unittest.main()
