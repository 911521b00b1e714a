"""Resources: no growth over many calls, thread-start failures as OSError,
and inputs at the limits of size and nesting."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

from support import (HOST_DIR, MODULE_DIR, SANITIZED, HostCase, Settings, child_json, core, only, rss_bytes,
                     validation)

# 100,000 calls, or as many as fit in the time budget on a slow or busy
# machine (never fewer than MIN_CALLS). Under the sanitizers freed memory is
# held in quarantine, so the RSS says nothing there and only reference
# counts are compared.
CALLS = 500 if SANITIZED else 100_000
MIN_CALLS = 500 if SANITIZED else 2_000
WARM_UP = 20 if SANITIZED else 200
BUDGET_SECONDS = 15
RSS_SLACK = 4 << 20


class GrowthTest(HostCase):
    def test_no_growth_over_many_calls(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, "m.py")
        raw = b"import os\nx_value = '" + b"a" * 80 + b"'\ndef f(:\n"
        good = b"import os\nx_value = '" + b"a" * 80 + b"'\n"
        with open(path, "wb") as f:
            f.write(good)
        settings = Settings()
        select = ["E", "F"]
        snapshot = (path, good)
        text = "x=1\n"
        verdict = (1, 7, "invalid syntax")
        validation.override = lambda t, p: verdict
        bad_verdict = (1, 7)

        def bad_host(t, p):
            return bad_verdict

        calls = [
            lambda: core.check_source(path, good, settings),
            lambda: core.check_source(path, raw, settings),
            lambda: core.check_files([path, path], settings, 2),
            lambda: core.lint_files([snapshot, snapshot], select, [], 2),
            lambda: core.format_text(text, path, 80),
        ]

        def failing():
            # Error paths: an argument error with its note, a bad host
            # verdict, an unreadable file.
            for call in (lambda: core.check_source(path, bytearray(good), settings),
                         lambda: core.check_files([path, path + ".missing"], settings),
                         lambda: core.lint_files([snapshot, [path, good]], select, [])):
                try:
                    call()
                except (TypeError, OSError):
                    pass
            validation.override = bad_host
            try:
                core.check_source(path, raw, settings)
            except ValueError:
                pass
            validation.override = lambda t, p: verdict

        watched = [path, good, raw, settings, settings.select, select, snapshot, text, verdict,
                   bad_verdict, verdict[2]]
        for _ in range(WARM_UP):  # warm the interpreter's and the engine's caches
            for call in calls:
                call()
            failing()
        validation.calls.clear()
        refs = [sys.getrefcount(obj) for obj in watched]
        rss = rss_bytes()
        done = 0
        deadline = time.monotonic() + BUDGET_SECONDS
        while done < CALLS and (done < MIN_CALLS or time.monotonic() < deadline):
            for call in calls:
                call()
            done += len(calls)
            if done % 100 == 0:
                failing()
                validation.calls.clear()
        validation.calls.clear()
        self.assertEqual([sys.getrefcount(obj) for obj in watched], refs)
        growth = rss_bytes() - rss
        if not SANITIZED:
            self.assertLess(growth, RSS_SLACK, f"RSS grew by {growth} bytes over {done} calls")


LIMITED_SCRIPT = r"""
import json, resource, sys
sys.path[:0] = [MODULE_DIR, HOST_DIR]
import tidewright_core as core
from tidewright.models import Settings

calls = {
    "check_source": lambda: core.check_source("p.py", b"x = 1\n", Settings()),
    "check_files": lambda: core.check_files([__file__], Settings(), 1),
    "check_files_empty": lambda: core.check_files([], Settings()),
    "lint_files": lambda: core.lint_files([("p.py", b"x = 1\n")], [], []),
    "format_text": lambda: core.format_text("x = 1\n", "p.py"),
}

def run_all():
    out = {}
    for name, call in calls.items():
        try:
            call()
            out[name] = "ok"
        except OSError as error:
            out[name] = type(error).__name__ + ": " + str(error)
    return out

# Everything Python needs is loaded before the limit, but no call runs yet:
# the thread stacks a call leaves for the next would let the limited calls
# start without mapping anything.
Settings()
core.format_text("x = 1\n", "p.py", width=0)  # refused before any thread starts
with open("/proc/self/status") as f:
    size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
# Room for Python, none for a 64 MiB stack.
resource.setrlimit(resource.RLIMIT_AS, (size + (24 << 20), hard))
limited = run_all()
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(json.dumps({"limited": limited, "after": run_all()}))
"""


@unittest.skipIf(SANITIZED, "the sanitizers reserve the address space for themselves")
class ThreadStartTest(unittest.TestCase):
    def test_thread_start_failure_is_oserror(self):
        script = LIMITED_SCRIPT.replace("MODULE_DIR", repr(MODULE_DIR)).replace("HOST_DIR", repr(HOST_DIR))
        with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
            f.write(script)
        self.addCleanup(os.unlink, f.name)
        done = subprocess.run([sys.executable, f.name], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual(result["after"], {name: "ok" for name in result["after"]})
        thread = "OSError: an analysis thread could not be started: "
        pool = "OSError: a worker thread of the pool could not be started: "
        expected = {"check_source": thread, "format_text": thread, "check_files": pool,
                    "check_files_empty": pool, "lint_files": pool}
        for name, prefix in expected.items():
            with self.subTest(name):
                self.assertTrue(result["limited"][name].startswith(prefix), result["limited"][name])
                self.assertTrue(result["limited"][name].endswith(")"), result["limited"][name])


SWEEP_SCRIPT = r"""
import json, os, resource, sys
sys.path[:0] = [MODULE_DIR, HOST_DIR]
import tidewright_core as core
from tidewright.models import Settings

settings = Settings()
calls = {
    "check_source": lambda: core.check_source("p.py", b"import os\n", settings),
    "check_files": lambda: core.check_files([__file__], settings, 1),
    "lint_files": lambda: core.lint_files([("p.py", b"import os\n")], ["F"], [], 1),
    "format_text": lambda: core.format_text("import os\n", "p.py"),
}
soft, hard = resource.getrlimit(resource.RLIMIT_AS)

def vm_size():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024

def outcome(call, room_mib):
    # A fork per fill: the child starts as cold as a fresh process (no call
    # has run, nothing is pooled) and may die without taking the sweep along.
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        resource.setrlimit(resource.RLIMIT_AS, (vm_size() + (room_mib << 20), hard))
        try:
            call()
            said = "ok"
        except (MemoryError, OSError) as error:
            said = type(error).__name__
        except BaseException as error:
            said = f"{type(error).__name__}: {error}"
        # With the limit lifted the module works again.
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        try:
            call()
        except BaseException as error:
            said += f", then {type(error).__name__}: {error}"
        os.write(write, said.encode())
        os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as pipe:
        said = pipe.read().decode()
    _, status = os.waitpid(pid, 0)
    return said if status == 0 else f"died (status {status:#x}): {said}"

result = {}
for name, call in calls.items():
    # The least room in which a worker starts at all (a 64 MiB stack must be
    # mapped); just above it, the worker's own memory is what runs out.
    low, high = 0, 256
    while high - low > 1:
        middle = (low + high) // 2
        if outcome(call, middle) == "OSError":
            low = middle
        else:
            high = middle
    result[name] = {room: outcome(call, room) for room in range(max(low - 2, 0), low + SPAN)}
print(json.dumps(result))
"""


@unittest.skipIf(SANITIZED, "the sanitizers reserve the address space for themselves")
class NearlyExhaustedTest(unittest.TestCase):
    def test_calls_at_the_edge_of_the_address_space_raise_or_succeed(self):
        # Just enough address space for a worker's stack but not for what the
        # worker allocates when it starts: every call succeeds or raises
        # MemoryError or OSError; none takes the process down.
        script = (SWEEP_SCRIPT.replace("MODULE_DIR", repr(MODULE_DIR))
                  .replace("HOST_DIR", repr(HOST_DIR)).replace("SPAN", "8"))
        with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
            f.write(script)
        self.addCleanup(os.unlink, f.name)
        done = subprocess.run([sys.executable, f.name], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        for name, outcomes in json.loads(done.stdout).items():
            with self.subTest(name):
                wrong = {room: said for room, said in outcomes.items()
                         if said not in ("ok", "MemoryError", "OSError")}
                self.assertEqual(wrong, {})
                self.assertEqual(list(outcomes.values())[-1], "ok", outcomes)


OUT_OF_MEMORY_SCRIPT = r"""
import json, resource, sys, tempfile
sys.path[:0] = [MODULE_DIR, HOST_DIR]
import tidewright_core as core
from tidewright.models import Settings

settings = Settings()
# 17 MB of source: its analysis needs far more than the room left below.
big = b"".join(b"value_%06d = call(arg_one, arg_two, [1, 2, 3], {'k': 'v'})\n" % i
               for i in range(300_000))
text = big.decode()
on_disk = tempfile.NamedTemporaryFile(suffix=".py")
on_disk.write(big)
on_disk.flush()
calls = {
    "check_source": lambda: core.check_source("big.py", big, settings),
    "check_files": lambda: core.check_files([on_disk.name], settings, 1),
    "lint_files": lambda: core.lint_files([("big.py", big)], ["E", "F"], [], 1),
    "format_text": lambda: core.format_text(text, "big.py", 88),
}
small = core.check_source("p.py", b"import os\n", settings)  # leaves a stack for the next

def vm_size():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024

soft, hard = resource.getrlimit(resource.RLIMIT_AS)
result = {}
for name, call in calls.items():
    # Room for the worker to start on the stack the last call left, not
    # for its work.
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + (40 << 20), hard))
    try:
        call()
        said = "ok"
    except BaseException as error:
        said = type(error).__name__
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    result[name] = [said, core.check_source("p.py", b"import os\n", settings) == small]
print(json.dumps(result))
"""


@unittest.skipIf(SANITIZED, "the sanitizers reserve the address space for themselves")
class OutOfMemoryTest(unittest.TestCase):
    def test_running_out_of_memory_on_a_worker_is_memory_error(self):
        # Not the internal-failure exception: a host that catches Exception
        # around one file can skip it, and the module goes on working.
        script = OUT_OF_MEMORY_SCRIPT.replace("MODULE_DIR", repr(MODULE_DIR)).replace(
            "HOST_DIR", repr(HOST_DIR))
        self.assertEqual(child_json(self, script, timeout=300),
                         {name: ["MemoryError", True] for name in
                          ["check_source", "check_files", "lint_files", "format_text"]})


BURST_SCRIPT = r"""
import ctypes, gc, json, os, sys, sysconfig, threading, time
sys.path[:0] = [MODULE_DIR, HOST_DIR]
import tidewright_core as core
from tidewright.models import Settings

stdlib = sysconfig.get_paths()["stdlib"]
files = sorted(os.path.join(stdlib, n) for n in os.listdir(stdlib) if n.endswith(".py"))[:40]
snapshots = [(p, open(p, "rb").read()) for p in files]
texts = [raw.decode() for _, raw in snapshots]
settings = Settings()

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

def work(k, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        k += 1
        i = k % 40
        [lambda: core.check_source(files[i], snapshots[i][1], settings),
         lambda: core.format_text(texts[i], "p.py", 88),
         lambda: core.lint_files(snapshots[i:i + 4], ["E", "F"], [], 2),
         lambda: core.check_files(files[i:i + 4], settings, 2)][k % 4]()

work(0, 0.5)
threads = [threading.Thread(target=work, args=(k, SECONDS)) for k in range(64)]
for t in threads:
    t.start()
for t in threads:
    t.join()
gc.collect()
held = rss()
ctypes.CDLL(None).malloc_trim(0)
print(json.dumps({"held": held, "trimmed": rss()}))
"""


@unittest.skipIf(SANITIZED, "the sanitizers' allocator is not the C library's")
class BurstTest(unittest.TestCase):
    def test_free_memory_goes_back_after_a_burst_of_threads(self):
        # 64 threads calling at once get as many malloc arenas from the C
        # library, whose freed memory would stay resident: once the burst is
        # over, the process holds no free memory that a trim could still give
        # back (without the module's trim, tens of megabytes), beyond what the
        # host's threads free after the module's last thread has ended: the
        # results of their last calls, up to about 10 MiB when the machine is
        # busy and those threads end late.
        script = (BURST_SCRIPT.replace("MODULE_DIR", repr(MODULE_DIR))
                  .replace("HOST_DIR", repr(HOST_DIR)).replace("SECONDS", "2"))
        rss = child_json(self, script, timeout=300)
        self.assertLess(rss["held"] - rss["trimmed"], 16 << 20, rss)


class LimitsTest(HostCase):
    def test_big_inputs(self):
        # 10 MB: 125,000 module-level bindings, each line exactly at the limit.
        lines = 12_500 if SANITIZED else 125_000
        filler = b"z" * 62
        big = b"".join(b"value_%06d = '%s'\n" % (i, filler) for i in range(lines))
        big += b"x = '" + b"a" * 100 + b"'\n"
        one_line = b"a=1;" * 250_000
        nested = b"(" * 1_000_000
        too_deep = validation.compile_error_tuple(nested.decode(), "p.py")
        validation.reset()
        cases = [
            (big, [("p.py", lines + 1, 80, "TW101", "error", "Line has 106 characters; limit is 79.")]),
            (one_line, [("p.py", 1, 80, "TW101", "error", "Line has 1000000 characters; limit is 79.")]),
            (nested, [("p.py", *too_deep[:2], "TW001", "error", too_deep[2])]),
        ]
        for raw, expected in cases:
            with self.subTest(size=len(raw)):
                self.assertEqual(core.check_source("p.py", raw, only("TW101")), expected)
        self.assertEqual(too_deep[2], "too many nested parentheses")
        self.assertEqual(core.lint_files([("p.py", nested)], ["E"], []), [None])
        self.assertIsNone(core.format_text(nested.decode(), "p.py"))


if __name__ == "__main__":
    unittest.main()
