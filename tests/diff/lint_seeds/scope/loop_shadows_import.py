"""Loop variables that shadow imports, at module level and in a function."""
import os
import json
from pathlib import Path

for os in ("posix", "nt"):
    print(os)


def walk(paths):
    for Path in paths:
        print(Path)
    return json.dumps(paths)


def nested():
    import sys
    for sys in range(2):
        print(sys)
