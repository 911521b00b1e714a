"""Checks that the built module binds only to CPython's 3.12 stable ABI.

usage: stable_abi_check.py MODULE.so test_stable_abi_ctypes.py

Every undefined symbol of the module that names CPython (Py*, _Py*) must be
in the stable ABI's symbol list, which CPython's own test of that ABI
carries (its Windows-only names excepted); every other undefined symbol
must come from a library the module names as needed, so that a missing
engine function shows here rather than as an import error. Exactly one
symbol may be exported: the module's initialisation function. And every
thread's thread-local state is in the static TLS block: the module's own
(STATIC_TLS), and no needed library brings TLS the interpreter does not
load itself.
"""

import ast
import os
import re
import subprocess
import sys


def stable_abi_names(path):
    tree = ast.parse(open(path, encoding="utf-8").read())
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.If):
            test = ast.unparse(node.test)
            if "MS_WINDOWS" in test:
                # Names of the Windows build: never in a Linux interpreter.
                for inner in node.body:
                    inner._skip = True
        if isinstance(node, (ast.Assign, ast.AugAssign)) and not getattr(node, "_skip", False):
            targets = node.targets if isinstance(node, ast.Assign) else [node.target]
            if any(isinstance(t, ast.Name) and t.id == "SYMBOL_NAMES" for t in targets):
                if isinstance(node.value, ast.Tuple):
                    names.update(e.value for e in node.value.elts
                                 if isinstance(e, ast.Constant) and isinstance(e.value, str))
    return names


def dynamic_symbols(path, *flags):
    out = subprocess.run(["nm", "-D", *flags, path], check=True, capture_output=True,
                         text=True).stdout
    symbols = set()
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        kind, name = parts[-2], parts[-1]
        if kind in ("w", "v"):
            continue  # weak references need no definition
        symbols.add(name.split("@")[0])
    return symbols


def needed_libraries(path):
    out = subprocess.run(["ldd", path], check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        match = re.search(r"=>\s*(\S+)", line)
        if match and match.group(1) != "not":
            found.append(match.group(1))
        elif line.strip().startswith("/"):
            found.append(line.split()[0])
    return found


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True,
                          text=True).stdout


def has_tls(path):
    return any(line.split()[:1] == ["TLS"] for line in readelf("-l", path).splitlines())


def tls_outside_static_block(module, interpreter_libraries):
    """Why a thread of the module could need a lazily allocated TLS block: the
    module's own TLS not in the static block (no STATIC_TLS flag), or a
    needed library with TLS that the interpreter does not load at start (so
    dlopen loads it, and glibc allocates its TLS per thread on first use,
    aborting the process when that allocation fails)."""
    problems = []
    if has_tls(module) and "STATIC_TLS" not in readelf("-d", module):
        problems.append(f"{module}: TLS without the STATIC_TLS flag")
    needed = needed_libraries(module)
    at_start = set(interpreter_libraries)
    for library in needed:
        # A sanitizer build's runtimes are preloaded into the interpreter,
        # with what they need.
        if os.path.basename(library).startswith(("libasan.", "libubsan.")):
            at_start.add(os.path.realpath(library))
            at_start.update(os.path.realpath(p) for p in needed_libraries(library))
    for library in needed:
        if os.path.realpath(library) not in at_start and has_tls(library):
            problems.append(f"{library}: TLS of its own, loaded by dlopen with the module")
    return problems


def main():
    module, abi_list = sys.argv[1], sys.argv[2]
    allowed = stable_abi_names(abi_list)
    if len(allowed) < 500:
        sys.exit(f"only {len(allowed)} names read from {abi_list}")
    undefined = dynamic_symbols(module, "--undefined-only")
    python = {s for s in undefined if s.startswith(("Py", "_Py"))}
    outside = sorted(python - allowed)
    provided = set()
    for library in needed_libraries(module):
        provided |= dynamic_symbols(library, "--defined-only")
    unresolved = sorted(s for s in undefined - python if s not in provided)
    exported = sorted(dynamic_symbols(module, "--defined-only"))
    interpreter = {os.path.realpath(p) for p in needed_libraries(sys.executable)}
    tls = tls_outside_static_block(module, interpreter)
    failed = False
    if tls:
        failed = True
        print("thread-local storage a new thread would allocate lazily:", *tls, sep="\n  ")
    if outside:
        failed = True
        print("CPython symbols outside the 3.12 stable ABI:", *outside, sep="\n  ")
    if unresolved:
        failed = True
        print("symbols no needed library provides:", *unresolved, sep="\n  ")
    if exported != ["PyInit_tidewright_core"]:
        failed = True
        print("exported symbols:", *exported, sep="\n  ")
    print(f"{len(python)} CPython symbols, all in the stable ABI" if not outside else "")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
