"""Other Python code running inside a call: threads that walk the collector's
objects while the call gives the lock away, and signal handlers that fire
while the call already has an exception of its own.

Each case runs in a child interpreter: a crash must fail the case, not end
the suite, and signal handlers and timers are the whole process's."""

import textwrap
import unittest

from support import HOST_DIR, MODULE_DIR, SANITIZED, child_json

PRELUDE = textwrap.dedent(f"""\
    import gc, json, os, signal, sys, tempfile, threading, time
    sys.path[:0] = [{MODULE_DIR!r}, {HOST_DIR!r}]
    import tidewright_core as core
    from tidewright import validation
    from tidewright.models import Settings
    SCALE = {0.25 if SANITIZED else 1.0}
    def n(count):
        return max(1, int(count * SCALE))
    def unit(i):
        return (f"def unit_{{i}}(alpha, beta):\\n"
                f"    return [alpha, beta, {{{{'k': alpha}}}}]\\n\\n\\n")
    def write(folder, name, text):
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path
""")

# What leak finders, memory profilers and debuggers do: walk every object
# the collector tracks and look inside the containers. A list or tuple that
# a call made but has not filled yet would crash the walk.
WALK_SCRIPT = PRELUDE + textwrap.dedent("""\
    running = threading.Event()
    done = threading.Event()
    walks = 0
    def walk():
        global walks
        while not done.is_set():
            if running.is_set():
                for obj in gc.get_objects():
                    if type(obj) is list or type(obj) is tuple:
                        for item in obj:
                            pass
                walks += 1
            time.sleep(0)
    walker = threading.Thread(target=walk, daemon=True)
    walker.start()
    folder = tempfile.mkdtemp()
    small = "import os\\nX = 1\\ny  = 2\\n"
    # Many rows (a blank too many on every line), many results, and a text
    # whose result is made a str in pieces.
    rows_file = "".join(f"x{i}  = 1\\n" for i in range(n(20_000))).encode()
    paths = [write(folder, f"f{i}.py", small) for i in range(n(1_000))]
    snapshots = [(f"f{i}.py", small.encode()) for i in range(n(4_000))]
    text = "".join(unit(i) for i in range(n(40_000)))
    calls = {
        "check_source": lambda: core.check_source("rows.py", rows_file, Settings(select=[""])),
        "check_files": lambda: core.check_files(paths, Settings(select=[""]), 4),
        "lint_files": lambda: core.lint_files(snapshots, ["E", "F"], [], 4),
        "format_text": lambda: core.format_text(text, "big.py", 88),
    }
    result = {}
    for name, call in calls.items():
        before = walks
        running.set()
        value = call()
        running.clear()
        result[name] = {"walks": walks - before, "type": type(value).__name__,
                        "entries": len(value) if isinstance(value, (list, str)) else None}
    done.set()
    print(json.dumps(result))
""")


class CollectorWalkTest(unittest.TestCase):
    def test_no_object_is_reachable_before_it_is_complete(self):
        result = child_json(self, WALK_SCRIPT)
        scale = 0.25 if SANITIZED else 1.0
        expected = {"check_source": int(20_000 * scale), "check_files": int(1_000 * scale),
                    "lint_files": int(4_000 * scale)}
        for name, seen in result.items():
            with self.subTest(name):
                self.assertGreater(seen["walks"], 0, result)
                if name in expected:
                    self.assertGreaterEqual(seen["entries"], expected[name], result)
                else:
                    self.assertEqual(seen["type"], "str", result)


# A handler every few milliseconds, as a profiler or a watchdog sets one.
# "quiet": it raises and catches an exception of its own each time (which
# clears any exception that is pending when it runs); "first": it raises
# KeyboardInterrupt the first time and is quiet afterwards.
PENDING_SCRIPT = PRELUDE + textwrap.dedent("""\
    case = sys.argv[1]
    folder = tempfile.mkdtemp()
    bad = write(folder, "bad.py", "def f(:\\n")
    big_text = "".join(unit(i) for i in range(n(10_000)))
    big = write(folder, "big.py", big_text)
    handled = 0
    def handler(signum, frame):
        global handled
        handled += 1
        if mode == "first" and handled == 1:
            raise KeyboardInterrupt("first")
        try:
            int("x")
        except ValueError:
            pass
    def host_says_no(text, path):
        raise ValueError("host says no")
    settings = Settings(select=[""])
    rows = write(folder, "rows.py", "".join(f"x{i}  = 1\\n" for i in range(n(30_000))))
    only_tw102 = Settings(select=["TW102"])
    calls = {
        # The host's error for the first file, while the workers still
        # analyse the large ones.
        "check_files host error": ("quiet", host_says_no,
            lambda: core.check_files([bad, big, big, big, big], settings, 4)),
        "check_source host error": ("quiet", host_says_no,
            lambda: core.check_source(bad, b"def f(:\\n" + big_text.encode(), settings)),
        # A handler's own exception, then more signals while the call stops.
        # The first exception raised while rows are made, with luck, and
        # the workers still busy with the large files afterwards.
        "check_files interrupted": ("first", None,
            lambda: core.check_files([rows, rows] + [big] * 4, only_tw102, 4)),
        "check_source interrupted": ("first", None,
            lambda: core.check_source(big, big_text.encode(), settings)),
        "lint_files interrupted": ("first", None,
            lambda: core.lint_files([("big.py", big_text.encode())] * 8, [""], [], 2)),
        "format_text interrupted": ("first", None,
            lambda: core.format_text(big_text * 2, "big.py", 88)),
    }
    mode, host, call = calls[case]
    validation.override = host
    signal.signal(signal.SIGALRM, handler)
    runs = []
    for _ in range(4 if mode == "quiet" else 2):
        handled = 0
        # The timer starts inside the try: on a busy machine its first tick
        # can come before the call, and a KeyboardInterrupt raised there
        # must not escape and leave the timer running into the exit.
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002)
            call()
            outcome = "returned"
        except BaseException as error:
            outcome = f"{type(error).__name__}: {error}"
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        runs.append({"outcome": outcome, "handled": handled})
    print(json.dumps(runs))
""")

PENDING_CASES = {
    "check_files host error": "ValueError: host says no",
    "check_source host error": "ValueError: host says no",
    "check_files interrupted": "KeyboardInterrupt: first",
    "check_source interrupted": "KeyboardInterrupt: first",
    "lint_files interrupted": "KeyboardInterrupt: first",
    "format_text interrupted": "KeyboardInterrupt: first",
}


class PendingExceptionTest(unittest.TestCase):
    def test_the_calls_first_exception_comes_out_unchanged(self):
        for case, expected in PENDING_CASES.items():
            with self.subTest(case):
                runs = child_json(self, PENDING_SCRIPT, case)
                for run in runs:
                    self.assertEqual(run["outcome"], expected, runs)
                # A call can end before the first tick on a fast machine;
                # the case means something only if the handler ran in some.
                self.assertGreater(sum(run["handled"] for run in runs), 0, runs)


if __name__ == "__main__":
    unittest.main()
