#!/usr/bin/env python3
"""Checks that the front end's includes run downwards only.

    check_layers.py ROOT LAYER=BELOW,BELOW ...

Each argument names a folder of ROOT/front/ and the layers its library links
directly (CMakeLists.txt passes them from its tw_front_library calls). A file
in front/LAYER/ may include headers of its own layer and of every layer below
it, directly or through another layer; nothing else of the project (the
engine, the module, the tools). A folder of front/ that names no library is
an error too, so that a new layer cannot skip the check.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def closure(direct):
    below = {}

    def walk(layer, seen):
        if layer in below:
            return below[layer]
        if layer in seen:
            sys.exit("layer cycle through %s" % layer)
        found = set()
        for dep in direct[layer]:
            if dep not in direct:
                sys.exit("%s links an unknown layer %s" % (layer, dep))
            found |= {dep} | walk(dep, seen | {layer})
        below[layer] = found
        return found

    for layer in direct:
        walk(layer, set())
    return below


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root = sys.argv[1]
    direct = {}
    for arg in sys.argv[2:]:
        layer, _, deps = arg.partition("=")
        direct[layer] = [d for d in deps.split(",") if d]
    below = closure(direct)

    problems = []
    front = os.path.join(root, "front")
    for layer in sorted(os.listdir(front)):
        if os.path.isdir(os.path.join(front, layer)) and layer not in direct:
            problems.append("front/%s/ is no library layer" % layer)
    for layer in sorted(direct):
        allowed = below[layer] | {layer}
        top = os.path.join(front, layer)
        if not os.path.isdir(top):
            problems.append("front/%s/ is missing" % layer)
            continue
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cc", ".inc")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    line = text.count("\n", 0, m.start()) + 1
                    parts = target.split("/")
                    if parts[0] != "front" or len(parts) < 3:
                        problems.append("%s:%d includes %s, outside the front end" % (rel, line, target))
                    elif parts[1] not in allowed:
                        problems.append("%s:%d includes %s: %s is not below %s" % (rel, line, target, parts[1], layer))
    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print("front end: %d layers, every include runs downwards" % len(direct))


if __name__ == "__main__":
    main()
