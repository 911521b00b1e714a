"""Ctrl-C during a long call, judged by the clock: how soon after SIGINT the
call raises. It runs as a test of its own that ctest starts alone (a busy
machine delays every thread of the child, and the delay says nothing about
the module), and each case in a child interpreter.

    python3.12 -m unittest timed_interrupt     (from tests/module)
"""

import signal
import subprocess
import sys
import textwrap
import time
import unittest

from support import SANITIZED
from test_host_process import PRELUDE


INTERRUPT_SCRIPT = PRELUDE + textwrap.dedent("""\
    SNAPSHOTS = [(p, open(p, "rb").read()) for p in FILES]
    BIG = open(max(FILES, key=os.path.getsize), "rb").read() * {big}
    calls = {{
        "check_files": lambda: core.check_files(FILES * {repeat}, Settings(), 2),
        "lint_files": lambda: core.lint_files(SNAPSHOTS * {repeat}, ["E", "F"], [], 2),
        "check_source": lambda: core.check_source("big.py", BIG, Settings()),
        "format_text": lambda: core.format_text(BIG.decode(), "big.py", 88),
    }}
    call = calls[sys.argv[1]]
    small = core.check_files(FILES[:30], Settings(), 2)
    before = threads()
    print("ready", flush=True)
    try:
        call()
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    # Every thread of the call has been joined, and the module answers as
    # before.
    print("threads", threads() - before, flush=True)
    print("same", core.check_files(FILES[:30], Settings(), 2) == small, flush=True)
""")


class InterruptTest(unittest.TestCase):
    def interrupt(self, name, settle):
        script = INTERRUPT_SCRIPT.format(repeat=3 if SANITIZED else 20, big=30)
        proc = subprocess.Popen([sys.executable, "-c", script, name], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(proc.stdout.readline().strip(), "ready")
            time.sleep(settle)
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=300)
        finally:
            proc.kill()
        lines = dict(line.split(" ", 1) for line in out.splitlines() if " " in line)
        self.assertIn("interrupted", lines, out + err)
        self.assertEqual(lines["threads"], "0")
        self.assertEqual(lines["same"], "True")
        return float(lines["interrupted"]) - sent

    def test_ctrl_c_stops_a_batch_within_half_a_second(self):
        # A call that ignores the signal ends seconds later in every try; a
        # busy machine can delay one that heeds it, so the best of three
        # tries is what is judged.
        for name in ["check_files", "lint_files"]:
            with self.subTest(name):
                delays = []
                while len(delays) < 3 and min(delays, default=1.0) >= 0.5:
                    delays.append(self.interrupt(name, 0.5))
                self.assertLess(min(delays), 0.5, delays)

    def test_ctrl_c_ends_a_single_file_call_once_its_file_is_done(self):
        # One file's work is not cut short: the call raises as soon as it is
        # done, instead of returning its result.
        for name in ["check_source", "format_text"]:
            with self.subTest(name):
                self.interrupt(name, 0.1)


if __name__ == "__main__":
    unittest.main()
