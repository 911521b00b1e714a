"""The module inside a long-running host: interpreter exit while a daemon
thread is inside a call, and reads that a signal interrupts (Ctrl-C during a
long call, which is judged by the clock, is in timed_interrupt.py). Each
case runs in a child interpreter (the one running the suite), since what is
tested is the life of a whole process."""

import os
import signal
import subprocess
import sys
import sysconfig
import tempfile
import textwrap
import unittest

from support import HOST_DIR, MODULE_DIR, SANITIZED

PRELUDE = textwrap.dedent(f"""\
    import os, sys, threading, time
    sys.path[:0] = [{MODULE_DIR!r}, {HOST_DIR!r}]
    import tidewright_core as core
    from tidewright.models import Settings
    STDLIB = {sysconfig.get_paths()["stdlib"]!r}
    FILES = sorted(os.path.join(STDLIB, n) for n in os.listdir(STDLIB) if n.endswith(".py"))
    def threads():
        return len(os.listdir("/proc/self/task"))
""")

# What each function does in a loop on a daemon thread while the interpreter
# exits: small calls (most time spent starting and joining threads) and
# large ones (workers busy when the exit comes).
EXIT_WORK = {
    "format_text": "core.format_text('x = 1\\n', 'p.py')",
    "format_text_large": "core.format_text(BIG, 'p.py', 88)",
    "check_source": "core.check_source('p.py', b'x = 1\\n', Settings())",
    "check_source_refused": "core.check_source('p.py', b'def f(:\\n', Settings())",
    "check_files": "core.check_files(FILES[:200], Settings(), 4)",
    "lint_files": "core.lint_files(SNAPSHOTS, ['E', 'F'], [], 4)",
}

EXIT_SCRIPT = PRELUDE + textwrap.dedent("""\
    BIG = open(FILES[0], encoding="utf-8").read() * 20
    SNAPSHOTS = [(p, open(p, "rb").read()) for p in FILES[:200]]
    def work():
        while True:
            {work}
    for _ in range(3):
        threading.Thread(target=work, daemon=True).start()
    time.sleep({pause})
""")


def child(script, **kwargs):
    return subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **kwargs)


class InterpreterExitTest(unittest.TestCase):
    def test_exit_while_daemon_threads_are_inside_a_call(self):
        # Ending a daemon thread that asks for the lock back is a forced
        # unwind through the module's frames; it must pass without aborting
        # the process or touching Python objects. Exits come at varied points
        # of the calls, so each case runs many times.
        runs = 4 if SANITIZED else 20
        for name, work in EXIT_WORK.items():
            with self.subTest(name):
                procs = []
                for i in range(runs):
                    pause = 0.2 + 0.02 * (i % 10)
                    procs.append(child(EXIT_SCRIPT.format(work=work, pause=pause)))
                    if len(procs) >= 8:
                        self.finish(procs.pop(0))
                for proc in procs:
                    self.finish(proc)

    def finish(self, proc):
        out, err = proc.communicate(timeout=300)
        self.assertEqual(proc.returncode, 0, err[-2000:])


READ_SCRIPT = PRELUDE + textwrap.dedent("""\
    import signal
    fifo, alarm = sys.argv[1:3]
    if alarm == "alarm":
        signal.signal(signal.SIGALRM, lambda *a: print("alarm", flush=True))
        signal.setitimer(signal.ITIMER_REAL, 0.3)
    try:
        core.check_files(sys.argv[3:] + [fifo], Settings(), 2)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    except OSError as e:
        print("oserror", e, flush=True)
""")


LONG_READ_SCRIPT = PRELUDE + textwrap.dedent("""\
    import signal, tempfile
    def interrupt(*args):
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, interrupt)
    # Regular files: no read is ever interrupted, so only the call's own
    # turns for the handlers can stop it before it reaches the missing file.
    tiny = tempfile.NamedTemporaryFile(suffix=".py")
    tiny.write(b"x = 1\\n")
    tiny.flush()
    paths = [tiny.name] * 400_000 + ["/nonexistent/x.py"]
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    try:
        core.check_files(paths, Settings(), 1)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    except OSError as e:
        print("oserror", flush=True)
""")


class ReadTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.fifo = os.path.join(tmp.name, "fifo.py")
        os.mkfifo(self.fifo)

    def run_reads(self, *before, interrupt_after=None):
        alarm = "none" if interrupt_after is None else "alarm"
        proc = subprocess.Popen([sys.executable, "-c", READ_SCRIPT, self.fifo, alarm, *before],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            if interrupt_after is not None:
                # The SIGALRM handler ran (the blocked open went on); now a
                # handler that raises.
                self.assertEqual(proc.stdout.readline().strip(), "alarm")
                proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=60)
        finally:
            proc.kill()
        return out, err

    def test_files_are_read_in_order_and_the_first_failure_ends_the_call(self):
        # The FIFO would block for ever, /dev/zero would never end: neither is
        # opened once an earlier file has failed.
        out, err = self.run_reads("/nonexistent/x.py", "/dev/zero")
        self.assertEqual(out, "oserror /nonexistent/x.py: No such file or directory (os error 2)\n",
                         err)

    def test_a_long_read_of_regular_files_runs_the_signal_handlers(self):
        done = subprocess.run([sys.executable, "-c", LONG_READ_SCRIPT], capture_output=True,
                              text=True, timeout=300)
        self.assertEqual(done.stdout, "interrupted\n", done.stderr)

    def test_a_blocked_read_runs_the_signal_handlers(self):
        out, err = self.run_reads(interrupt_after=True)
        self.assertEqual(out, "interrupted\n", err)


if __name__ == "__main__":
    unittest.main()
