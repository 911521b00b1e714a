"""The module inside a long-running host: interpreter exit while a daemon
thread is inside a call, and reads that a signal interrupts (Ctrl-C during a
long call, which is judged by the clock, is in timed_interrupt.py). Each
case runs in a child interpreter (the one running the suite), since what is
tested is the life of a whole process."""

import json
import os
import signal
import subprocess
import sys
import sysconfig
import tempfile
import textwrap
import unittest

from generated_code import GENERATOR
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


# The host's code forks while it runs on the calling thread during a call:
# the host's callback (check_files asks it on the calling thread while the
# workers go on with later files) or a signal handler (run at the call's
# turns). The child has only the forking thread; its call must end at once,
# with its result or with RuntimeError, and never wait for the parent's
# threads; the parent's call goes on as if nothing had happened.
HOST_FORK_SCRIPT = PRELUDE + GENERATOR + textwrap.dedent("""\
    import json, signal, tempfile, warnings
    from tidewright import validation
    # CPython warns at a fork while the call's threads run: they are threads.
    warnings.simplefilter("ignore", DeprecationWarning)
    where, call = sys.argv[1:3]
    folder = tempfile.mkdtemp()
    bad = os.path.join(folder, "bad.py")
    with open(bad, "wb") as f:
        f.write(b"def f(:\\n")
    # The refused file first: the host is asked while the workers go on.
    PATHS = [bad] + FILES
    SNAPSHOTS = [(p, open(p, "rb").read()) for p in FILES]
    BIG = source_of(8)
    CALLS = {
        "check_files_jobs1": lambda: core.check_files(PATHS, Settings(), 1),
        "check_files_jobs0": lambda: core.check_files(PATHS, Settings(), 0),
        "check_source_refused": lambda: core.check_source(bad, b"def f(:\\n", Settings()),
        "check_source": lambda: core.check_source("big.py", BIG.encode(), Settings()),
        "lint_files": lambda: core.lint_files(SNAPSHOTS, ["E", "F"], [], 2),
        "format_text": lambda: core.format_text(BIG, "big.py", 88),
    }
    expected = CALLS[call]()
    reader, writer = os.pipe()
    forked = []
    inside = []
    def fork_once():
        if not forked:
            inside.append(bool(inside_call))
            forked.append(os.fork())
    def verdict(text, path):
        fork_once()
        try:
            compile(text, path, "exec", dont_inherit=True)
        except SyntaxError as error:
            return (error.lineno or 1, error.offset or 1, error.msg)
        return None
    if where == "callback":
        validation.override = verdict
    else:
        signal.signal(signal.SIGALRM, lambda *args: fork_once())
        signal.setitimer(signal.ITIMER_REAL, 0.05)
    inside_call = True
    try:
        outcome = ["result", CALLS[call]() == expected]
    except BaseException as error:
        outcome = ["raised", type(error).__name__, str(error)]
    inside_call = False
    validation.override = None
    if forked and forked[0] == 0:
        # The child reports, then calls again.
        again = CALLS[call]() == expected
        os.write(writer, json.dumps({"outcome": outcome, "again": again}).encode())
        os._exit(0)
    os.close(writer)
    child = "no fork"
    if forked:
        deadline = time.monotonic() + 60
        while not os.waitpid(forked[0], os.WNOHANG)[0]:
            if time.monotonic() > deadline:
                os.kill(forked[0], 9)
                os.waitpid(forked[0], 0)
                child = "hung"
                break
            time.sleep(0.01)
        else:
            child = json.loads(os.read(reader, 1 << 16) or b"null")
    print(json.dumps({"parent": outcome, "child": child, "inside": inside}))
""")


# A fork while the engine's waiting thread is held, as a preempted thread
# would be, by the preloaded probe (trim_counter.cc) for TW_HOLD_MS at one
# step of its life: as it starts, right after a large call; in its last
# hold of its wait's lock, and after its start routine returned, as it
# leaves on its own once it has given back what the call kept (5 seconds
# after it). A host with no thread of its own must find none when fork()
# returns, or CPython warns that it is multi-threaded.
HELD_EXIT_SCRIPT = PRELUDE + textwrap.dedent("""\
    import ctypes, json, warnings
    warned = []
    warnings.simplefilter("always")
    warnings.showwarning = lambda message, *rest: warned.append(str(message))
    held = ctypes.CDLL(None).tw_threads_held
    core.lint_files([("m.py", b"x = 1\\n" * 100_000)], [""], [], 1)
    deadline = time.monotonic() + 60
    # The fork follows the poll that saw the thread held at once.
    while not (aimed := held()) and time.monotonic() < deadline:
        time.sleep(0.0005)
    pid = os.fork()
    if pid == 0:
        os._exit(threads())
    after = threads()
    _, status = os.waitpid(pid, 0)
    print(json.dumps({"aimed": aimed, "warned": warned, "parent": after,
                      "child": os.waitstatus_to_exitcode(status)}))
""")


class ForkTest(unittest.TestCase):
    def test_a_fork_at_each_step_of_the_waiting_threads_life_finds_no_thread(self):
        probe = os.environ.get("TW_TRIM_COUNTER")
        if not probe:
            self.skipTest("the probe is built with the module (TW_TRIM_COUNTER)")
        # Each step in a process of its own, all at once: two of them wait
        # for the thread's own end.
        steps = {step: child(HELD_EXIT_SCRIPT, env=dict(
                     os.environ, LD_PRELOAD=probe, TW_HOLD_THREAD="tidewright-idle", TW_HOLD_AT=step,
                     TW_HOLD_MS="30"))
                 for step in ("start", "notify", "exit")}
        for step, proc in steps.items():
            with self.subTest(step):
                out, err = proc.communicate(timeout=300)
                self.assertEqual(proc.returncode, 0, err[-3000:])
                self.assertEqual(json.loads(out), {"aimed": 1, "warned": [], "parent": 1, "child": 1})

    @unittest.skipIf(SANITIZED, "the sanitizer's allocator keeps the locks that the parent's "
                     "threads held at the fork, and the child's next allocation of that size waits for ever")
    def test_a_fork_by_the_hosts_code_during_a_call(self):
        cases = [
            # (where the host forks, the call, whether the call's threads
            # were running then for sure)
            ("callback", "check_files_jobs1", True),
            ("callback", "check_files_jobs0", True),
            ("callback", "check_source_refused", False),
            ("signal", "check_files_jobs1", False),
            ("signal", "lint_files", False),
            ("signal", "check_source", False),
            ("signal", "format_text", False),
        ]
        for where, call, threads_ran in cases:
            with self.subTest(where=where, call=call):
                done = subprocess.run([sys.executable, "-c", HOST_FORK_SCRIPT, where, call],
                                      capture_output=True, text=True, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr[-3000:])
                report = json.loads(done.stdout)
                self.assertEqual(report["inside"], [True], report)
                self.assertEqual(report["parent"], ["result", True], report)
                child = report["child"]
                self.assertIsInstance(child, dict, report)
                self.assertTrue(child["again"], report)
                outcome = child["outcome"]
                if outcome[0] == "raised" or threads_ran:
                    self.assertEqual(outcome[:2], ["raised", "RuntimeError"], report)
                    self.assertIn("fork", outcome[2])
                else:
                    self.assertEqual(outcome, ["result", True], report)


if __name__ == "__main__":
    unittest.main()
