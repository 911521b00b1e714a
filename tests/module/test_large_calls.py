"""Large calls: the memory they leave behind, the turns for signal handlers
they take while they hold the lock, and format_text's texts and results of
more than a megabyte, which cross the lock a piece at a time.

The memory and the signal handlers are a process's own, so those cases run
in a child interpreter; what they check is structural (no bound on time)."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

from generated_code import GENERATOR, source_of, unit
from support import HOST_DIR, MODULE_DIR, SANITIZED, child_json, core

CHILD_PRELUDE = textwrap.dedent(f"""\
    import ctypes, gc, json, os, signal, sys, time
    sys.path[:0] = [{MODULE_DIR!r}, {HOST_DIR!r}]
    import tidewright_core as core
    from tidewright.models import Settings
    def rss():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    def trimmed():
        # What the C library could still give back now.
        held = rss()
        ctypes.CDLL(None).malloc_trim(0)
        return held - rss()
    def batch_of_files():
        # 400 files of 100 KB, 40 MB in all, in a new folder.
        import tempfile
        folder = tempfile.mkdtemp()
        text = (b"# " + b"x" * 60 + b"\\n") * 1600 + b"x = 1\\n"
        paths = []
        for k in range(400):
            paths.append(os.path.join(folder, f"m{{k}}.py"))
            with open(paths[-1], "wb") as f:
                f.write(text)
        return folder, text, paths
""") + GENERATOR

MEMORY_SCRIPT = CHILD_PRELUDE + textwrap.dedent("""\
    lint_source = source_of(16)
    format_source = source_of(8)
    small = b"import os\\nx = 1\\n"
    core.lint_files([("s.py", small)], ["E", "F"], [], 1)
    core.format_text("x = 1\\n", "s.py", 88)
    gc.collect()
    trimmed()
    before = rss()
    core.lint_files([("big.py", lint_source.encode())], [""], [], 1)
    gc.collect()
    after_lint = {"held": rss() - before, "left": trimmed()}
    core.format_text(format_source, "big.py", 88)
    gc.collect()
    after_format = {"held": rss() - before, "left": trimmed()}
    print(json.dumps({"lint": after_lint, "format": after_format}))
""")


@unittest.skipIf(SANITIZED, "the sanitizers' allocator is not the C library's")
class LargeCallMemoryTest(unittest.TestCase):
    def test_a_large_call_gives_its_memory_back(self):
        # A 16 MB lint and an 8 MB format take hundreds of megabytes of
        # buffers smaller than those with mappings of their own; the malloc
        # arenas would keep them resident. After each call the process holds
        # little more than before, and nothing a trim could still give back.
        result = child_json(self, MEMORY_SCRIPT)
        for call, memory in result.items():
            with self.subTest(call):
                self.assertLess(memory["left"], 16 << 20, result)
                self.assertLess(memory["held"], 64 << 20, result)


BURST_SCRIPT = CHILD_PRELUDE + textwrap.dedent("""\
    import tempfile, threading
    # Each of eight threads calls on a text of its own, from 8 MB down, with
    # a few characters beyond ASCII: results of different sizes, as a host's
    # files have. The other functions take texts of half that size.
    def text_of(megabytes, k):
        return f"# caf\\u00e9 {k}\\n" + source_of(megabytes) + "# \\u20ac \\u4e2d\\n"
    texts = [text_of(8 - 0.4 * k, k) for k in range(8)]
    raws = [text_of(4 - 0.2 * k, k).encode() for k in range(8)]
    folder = tempfile.mkdtemp()
    paths = []
    for k, raw in enumerate(raws):
        paths.append(os.path.join(folder, f"big{k}.py"))
        with open(paths[-1], "wb") as f:
            f.write(raw)
    settings = Settings()
    small = b"import os\\nx = 1\\n"
    core.format_text("x = 1\\n", "s.py", 88)
    core.lint_files([("s.py", small)], [""], [], 1)
    core.check_source("s.py", small, settings)
    core.check_files([paths[0]], settings, 1)
    gc.collect()
    trimmed()
    before = rss()

    def burst(call, calls):
        def work(k):
            for _ in range(calls):
                call(k)
        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        gc.collect()
        return (rss() - before) >> 20

    held = {
        "format_text": burst(lambda k: core.format_text(texts[k], "big.py", 88), 3),
        "lint_files": burst(lambda k: core.lint_files([("big.py", raws[k])], [""], [], 1), 2),
        "check_source": burst(lambda k: core.check_source("big.py", raws[k], settings), 2),
        "check_files": burst(lambda k: core.check_files([paths[k]], settings, 1), 2),
    }
    for path in paths:
        os.unlink(path)
    os.rmdir(folder)
    print(json.dumps(held))
""")


@unittest.skipIf(SANITIZED, "the sanitizers' allocator is not the C library's")
class BurstMemoryTest(unittest.TestCase):
    def test_a_burst_of_large_calls_leaves_little_behind(self):
        # Eight threads calling at once on texts of several megabytes: what
        # their threads took goes back when each call ends, and the results
        # that the host frees go back to the system, not into the arenas of
        # its threads. What stays is bounded by the pools, whatever the C
        # library's thresholds have become (before: 130 to 600 MiB).
        held = child_json(self, BURST_SCRIPT)
        for call, mib in held.items():
            with self.subTest(call):
                self.assertLess(mib, 128, held)


REPEAT_SCRIPT = CHILD_PRELUDE + textwrap.dedent("""\
    # malloc_trim is counted by the library that the test preloads.
    trims = ctypes.CDLL(None).tw_trim_count
    trims.restype = ctypes.c_long
    # A batch whose files alone hold 40 MB: what the call read goes back
    # when it ends, and the next call reads the same again.
    folder, text, paths = batch_of_files()
    settings = Settings()
    calls = []
    for _ in range(4):
        before = trims()
        result = core.check_files(paths, settings, 2)
        calls.append({"trims": trims() - before, "rows": sum(len(rows) for rows in result)})
        del result
        gc.collect()
        calls[-1]["held"] = rss()
    for path in paths:
        os.unlink(path)
    os.rmdir(folder)
    print(json.dumps(calls))
""")


@unittest.skipIf(SANITIZED, "the sanitizers' allocator is not the C library's")
class RepeatedCallTest(unittest.TestCase):
    def test_a_call_made_again_hands_nothing_back(self):
        # A host that makes the same call again and again takes the same
        # memory every time: a trim after each call would only make the next
        # one fault it in again (before: a trim after every call, since the
        # files it had read counted as growth).
        counter = os.environ.get("TW_TRIM_COUNTER")
        if not counter:
            self.skipTest("the trim counter is built with the module (TW_TRIM_COUNTER)")
        done = subprocess.run([sys.executable, "-c", REPEAT_SCRIPT], capture_output=True, text=True,
                              timeout=600, env=dict(os.environ, LD_PRELOAD=counter))
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        calls = json.loads(done.stdout)
        self.assertEqual([c["rows"] for c in calls], [calls[0]["rows"]] * 4)
        self.assertEqual([c["trims"] for c in calls[1:]], [0, 0, 0], calls)
        # ... and the process held the same after each of them.
        self.assertLess(calls[-1]["held"] - calls[1]["held"], 16 << 20, calls)


# Longer than the engine waits for calls to stop before it gives back what
# the last large call kept (engine/base/call_memory.h), with room for a
# loaded machine.
IDLE_PAUSE = 6.5

IDLE_SCRIPT = CHILD_PRELUDE + textwrap.dedent("""\
    import multiprocessing, warnings
    # Every warning counts: a fork in a process with a thread of the
    # module's makes CPython warn that it is multi-threaded.
    warned = []
    warnings.simplefilter("always")
    warnings.showwarning = lambda message, *rest: warned.append(str(message))
    pause = float(sys.argv[1])
    # The batch checked with two workers: a call that the next one reuses,
    # so it keeps what it took for a while.
    folder, text, paths = batch_of_files()
    settings = Settings()
    core.check_files(paths[:1], settings, 1)
    core.lint_files([("s.py", b"x = 1\\n")], [""], [], 1)
    gc.collect()
    trimmed()

    def held(before):
        gc.collect()
        return (rss() - before) >> 20

    def fork(child):
        # A child that reports what child() returns.
        reader, writer = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.write(writer, json.dumps(child()).encode())
            os._exit(0)
        os.close(writer)
        return pid, reader

    def report(pid, reader):
        with os.fdopen(reader) as f:
            result = json.loads(f.read())
        os.waitpid(pid, 0)
        return result

    before = rss()
    result = core.check_files(paths, settings, 2)
    del result
    parent = {"after": held(before)}

    # The first child, forked while the engine waits to give back what the
    # call kept, makes no call (a pool's worker that does other work); the
    # second calls every function, then makes no call.
    def calling():
        raw = text * 4
        core.check_source("big.py", raw, settings)
        core.format_text(raw.decode(), "big.py", 88)
        core.lint_files([(p, text) for p in paths], [""], [], 2)
        result = core.check_files(paths, settings, 2)
        del result
        child = {"after": held(before)}
        time.sleep(pause)
        child["later"] = held(before)
        return child

    def idle():
        time.sleep(pause)
        return {"later": held(before)}

    idle_child = fork(idle)
    calling_child = fork(calling)
    time.sleep(pause)
    parent["later"] = held(before)
    # A pool of the 'fork' kind right after another large call.
    core.lint_files([("m.py", b"x = 1\\n" * 100_000)], [""], [], 1)
    with multiprocessing.get_context("fork").Pool(2) as pool:
        pool.map(abs, [1, 2])
    held_by = {"parent": parent, "calling child": report(*calling_child), "idle child": report(*idle_child)}
    for path in paths:
        os.unlink(path)
    os.rmdir(folder)
    print(json.dumps({"held": held_by, "warned": warned}))
""")

EXIT_SCRIPT = CHILD_PRELUDE + textwrap.dedent("""\
    # A large call, then the interpreter's exit while the engine waits to
    # give back what the call kept.
    core.lint_files([("m.py", b"x = 1\\n" * 100_000)], [""], [], 1)
    print(json.dumps(time.monotonic()))
""")


@unittest.skipIf(SANITIZED, "the sanitizers' allocator is not the C library's")
class IdleMemoryTest(unittest.TestCase):
    def test_what_a_call_kept_goes_back_once_calls_stop(self):
        # A host that made one large call and then none (an editor's server
        # after checking a project) holds no more than the pools' bounds
        # once the engine has waited for the next call in vain (before: the
        # 40 MiB the call kept, for good). A fork gives it back at once, so
        # that a child that never calls the module does not keep it (before:
        # it kept it for good), and with no thread of the module left when
        # fork() returns, CPython does not warn that the process is
        # multi-threaded (before: every fork during the wait warned).
        report = child_json(self, IDLE_SCRIPT, str(IDLE_PAUSE))
        held = report["held"]
        self.assertEqual(report["warned"], [])
        for process, mib in held.items():
            with self.subTest(process):
                self.assertLess(mib["later"], 12, held)
        self.assertLessEqual(held["idle child"]["later"], held["parent"]["later"] + 8, held)
        # The call itself kept what the next one takes again.
        self.assertGreater(held["parent"]["after"], held["parent"]["later"] + 16, held)

    def test_no_thread_outlives_the_interpreter(self):
        # The engine's waiting thread ends with the interpreter, at once: the
        # process leaves no thread behind and does not wait for the give-back.
        counter = os.environ.get("TW_TRIM_COUNTER")
        if not counter:
            self.skipTest("the exit probe is built with the module (TW_TRIM_COUNTER)")
        with tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "threads")
            done = subprocess.run([sys.executable, "-c", EXIT_SCRIPT], capture_output=True, text=True,
                                  timeout=600, env=dict(os.environ, LD_PRELOAD=counter, TW_EXIT_THREADS=report))
            exited = time.monotonic()
            self.assertEqual(done.returncode, 0, done.stderr[-3000:])
            with open(report) as f:
                self.assertEqual(f.read().strip(), "1")
        self.assertLess(exited - json.loads(done.stdout), IDLE_PAUSE / 2)


CONVERSION_SCRIPT = CHILD_PRELUDE + textwrap.dedent("""\
    # A million snapshots whose last one is wrong: converting them holds the
    # lock. A signal is pending long before the conversion is done: the
    # call's first turn runs its handler, which raises, and the conversion
    # ends with the handler's exception instead of the argument's TypeError.
    snapshot = ("p.py", b"x = 1\\n")
    snapshots = [snapshot] * 1_000_000 + [["p.py", b""]]
    ran_at = []
    def interrupt(signum, frame):
        ran_at.append(frame.f_lineno)
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.01)
    started = time.monotonic()
    caught = stopped = None
    call_line = sys._getframe().f_lineno + 3
    try:
        try:
            core.lint_files(snapshots, ["E"], [], 1)
        except BaseException as error:
            caught = error  # no call here: nothing for a handler to interrupt
        stopped = time.monotonic()
        time.sleep(0.05)
    except KeyboardInterrupt:
        pass  # the handler's turn after a call that gave it none
    print(json.dumps({"raised": type(caught).__name__, "in_call": ran_at == [call_line],
                      "seconds": (stopped or time.monotonic()) - started}))
""")


class TurnsTest(unittest.TestCase):
    def test_signal_handlers_run_while_arguments_are_converted(self):
        result = child_json(self, CONVERSION_SCRIPT, timeout=300)
        if not result["in_call"] and result["seconds"] < 0.2:
            self.skipTest(f"the conversion took no whole interval here: {result}")
        self.assertEqual(result, dict(result, raised="KeyboardInterrupt", in_call=True))


def stable(body, extra):
    """`body` with `extra` in a comment on a line of its own."""
    return body + f"# {extra}\n"


class LargeTextTest(unittest.TestCase):
    def test_large_texts_and_results_cross_in_pieces(self):
        # Already formatted, so the result is the text: each piece of the
        # result must join the others at the width the whole needs (a str
        # made wider or narrower than its widest character would not even
        # compare equal to the text). Texts and results of over 2 MiB go in
        # pieces.
        body = source_of(1.1)
        cases = {
            # Appended in place at the width of the first piece.
            "ascii": body + body,
            # The first piece reaches the first of the widest characters.
            "latin-1 first, bmp in the middle": stable("", "caf\u00e9") + stable(body, "\u20ac") + body,
            "astral last": stable(body + body, "\U0001f680"),
            # Pieces cut at byte offsets, and here each boundary falls among
            # characters of two to four bytes.
            "wide everywhere": "".join(f"# \u00e9\u20ac\u4e2d\U0001f680 {i}\n" + unit(i)
                                       for i in range(9000)),
        }
        if SANITIZED:  # four times slower: the cases that cut and widen
            cases = {name: cases[name] for name in ["latin-1 first, bmp in the middle",
                                                    "wide everywhere"]}
        for name, text in cases.items():
            with self.subTest(name):
                self.assertGreater(len(text), 2 << 20)
                result = core.format_text(text, "big.py")
                self.assertIs(type(result), str)
                self.assertEqual(len(result), len(text))
                self.assertEqual(result, text)

    def test_a_lone_surrogate_in_a_large_text_is_the_whole_texts_error(self):
        body = source_of(1.1)
        for text in ["\u20ac" + body + body + "\ud800\n", "x = '\ud800'\n"]:
            with self.subTest(size=len(text)):
                with self.assertRaises(UnicodeEncodeError) as caught:
                    core.format_text(text, "big.py")
                with self.assertRaises(UnicodeEncodeError) as expected:
                    text.encode("utf-8")
                self.assertEqual(str(caught.exception), str(expected.exception))
                self.assertIn("while processing 'text'", caught.exception.__notes__)


if __name__ == "__main__":
    unittest.main()
