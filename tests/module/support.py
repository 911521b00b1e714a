"""Shared set-up of the module's tests: the freshly built module, the
stand-in host package, and small helpers.

The module comes from the build folder named by TW_MODULE_DIR (ctest sets
it), or from ./build when run by hand from the repository's root.
"""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MODULE_DIR = os.path.abspath(os.environ.get("TW_MODULE_DIR") or os.path.join(ROOT, "build"))
HOST_DIR = os.path.join(HERE, "host")
for entry in (HOST_DIR, MODULE_DIR):
    if entry not in sys.path:
        sys.path.insert(0, entry)

import tidewright_core as core  # noqa: E402
from tidewright import validation  # noqa: E402
from tidewright.models import Settings  # noqa: E402

if os.path.dirname(os.path.abspath(core.__file__)) != MODULE_DIR:
    raise ImportError(f"tidewright_core came from {core.__file__}, not from {MODULE_DIR}")

# Under the sanitizers every call is several times slower and the address
# space is the sanitizer's own: loops are shortened and the address-space
# limit tests are skipped.
SANITIZED = os.environ.get("TW_SANITIZED") == "1"

ERROR_TW002 = "File is not UTF-8 or declares another encoding."


def child_json(test, script, *args, timeout=600):
    """Runs a script in a child interpreter (a crash, or a signal or limit
    that is the whole process's, must not touch the suite's) and returns
    the JSON it prints; the test fails if the child does not exit 0."""
    done = subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True,
                          timeout=timeout)
    test.assertEqual(done.returncode, 0, done.stderr[-3000:])
    return json.loads(done.stdout)


def native_threads():
    """Threads of this process as the kernel sees them (threading cannot see
    threads started by native code)."""
    return len(os.listdir("/proc/self/task"))


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def only(*codes, **fields):
    """Settings that enable exactly the given code prefixes."""
    return Settings(select=list(codes), **fields)


class HostCase(unittest.TestCase):
    """A test whose stand-in host starts clean and is left clean."""

    def setUp(self):
        validation.reset()
        self.addCleanup(validation.reset)

    def host_paths(self):
        return [path for _, path in validation.calls]

    def assertNote(self, caught, argument):
        self.assertIn(f"while processing '{argument}'", getattr(caught.exception, "__notes__", []))
