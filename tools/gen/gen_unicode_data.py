#!/usr/bin/env python3
"""Generates the embedded Unicode data of the front end.

    python3 tools/gen/gen_unicode_data.py            # rewrite data/*.cc
    python3 tools/gen/gen_unicode_data.py --check    # fail if they are stale

Writes two C++ files whose only content is text constants (see
front/unicode/unicode.h for their format and users):

- data/char_names.cc: the character names that `\\N{...}` accepts, in three
  layers. Layer 0 holds the names and name aliases of Unicode 15.0 (Python
  3.12), layer 1 what Unicode 15.1 added (3.13), layer 2 what 16.0 added
  (3.14). Names come from each interpreter's own `unicodedata`, aliases from
  the npm packages @unicode/unicode-X (tools/oracle/node_modules, installed
  by tools/setup.sh). CJK unified ideographs and Hangul syllables are left
  out: CPython computes those names instead of storing them.
- data/nonprintable_ranges.cc: the code points that Python 3.12's
  `str.isprintable` rejects (Unicode 15.0), as inclusive ranges.

Interpreters: CPython 3.12.1 and 3.13.0 through pyenv, 3.14 through pyodide
(tools/oracle/py314.mjs). Every alias is checked against the interpreter of
its version with `unicodedata.lookup` before it is written, so the layers
hold exactly what that interpreter's `\\N{...}` accepts.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ORACLE = os.path.join(ROOT, "tools", "oracle")
VERSIONS = [("15.0.0", "3.12.1"), ("15.1.0", "3.13.0"), ("16.0.0", "3.14")]
ALIAS_TYPES = ["Control", "Abbreviation", "Alternate", "Correction", "Figment"]

# Run inside each interpreter: prints its Unicode version, then "HEX;NAME" for
# every stored name, then checks the aliases given on stdin-like file.
DUMP = r'''
import sys, unicodedata
out = open(sys.argv[1], "w", encoding="ascii", newline="\n")
aliases = open(sys.argv[2], encoding="ascii").read().split("\n")
out.write(unicodedata.unidata_version + "\n")
for cp in range(0x110000):
    name = unicodedata.name(chr(cp), None)
    if name is None or name.startswith(("CJK UNIFIED IDEOGRAPH-", "HANGUL SYLLABLE ")):
        continue
    out.write("%X;%s\n" % (cp, name))
for line in aliases:
    if not line:
        continue
    cp, name = line.split(";")
    got = ord(unicodedata.lookup(name))
    if got != int(cp, 16):
        raise SystemExit("alias %s gives %X, not %s" % (name, got, cp))
printable = [chr(c).isprintable() for c in range(0x110000)]
out.write("--printable\n")
out.write("".join("1" if p else "0" for p in printable) + "\n")
out.close()
'''

ALIASES_JS = r'''
const [version, ...types] = process.argv.slice(1);
const rows = [];
for (const t of types) {
  const m = (await import(`@unicode/unicode-${version}/Names/${t}/index.mjs`)).default;
  for (const [cp, names] of Object.entries(m)) for (const n of names) rows.push(`${Number(cp).toString(16).toUpperCase()};${n}`);
}
process.stdout.write(rows.join("\n") + "\n");
'''


def interpreter(version):
    if version == "3.14":
        return ["node", os.path.join(ORACLE, "py314.mjs")]
    prefix = subprocess.check_output(["pyenv", "prefix", version], text=True).strip()
    return [os.path.join(prefix, "bin", "python" + version.rsplit(".", 1)[0])]


def aliases(unicode_version):
    out = subprocess.check_output(
        ["node", "--input-type=module", "-e", ALIASES_JS, unicode_version, *ALIAS_TYPES],
        cwd=ORACLE, text=True)
    rows = {}
    for line in out.splitlines():
        cp, name = line.split(";")
        rows[name] = int(cp, 16)
    return rows


def dump(python_version, alias_rows, tmp):
    script = os.path.join(tmp, "dump.py")
    with open(script, "w") as f:
        f.write(DUMP)
    alias_file = os.path.join(tmp, "aliases.txt")
    with open(alias_file, "w") as f:
        f.write("\n".join("%X;%s" % (cp, n) for n, cp in sorted(alias_rows.items())))
    out_file = os.path.join(tmp, "names-%s.txt" % python_version)
    subprocess.check_call([*interpreter(python_version), script, out_file, alias_file], cwd=ROOT)
    with open(out_file, encoding="ascii") as f:
        lines = f.read().split("\n")
    unidata = lines[0]
    sep = lines.index("--printable")
    names = {}
    for line in lines[1:sep]:
        cp, name = line.split(";")
        names[name] = int(cp, 16)
    return unidata, names, lines[sep + 1]


def layer_text(rows):
    return "".join("%s;%X\n" % (name, rows[name]) for name in sorted(rows, key=lambda n: n.encode()))


def ranges_text(printable):
    lines = []
    cp = 0
    n = len(printable)
    while cp < n:
        if printable[cp] == "0":
            low = cp
            while cp < n and printable[cp] == "0":
                cp += 1
            lines.append("%X %X\n" % (low, cp - 1))
        else:
            cp += 1
    return "".join(lines)


def cxx_literal(text, width=96):
    """Adjacent string literals of at most `width` source bytes each; the
    compiler joins them into one array without a length limit."""
    out = []
    chunk = []
    size = 0
    for line in text.splitlines(keepends=True):
        esc = line.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
        if size + len(esc) > width and chunk:
            out.append('    "' + "".join(chunk) + '"\n')
            chunk, size = [], 0
        chunk.append(esc)
        size += len(esc)
    if chunk:
        out.append('    "' + "".join(chunk) + '"\n')
    return "".join(out) if out else '    ""\n'


HEADER = """\
// Generated by tools/gen/gen_unicode_data.py from {source}. Do not edit.
// {what}
#include <string_view>

namespace tw::parse::data {{
"""


def names_cc(layers):
    parts = [HEADER.format(
        source="the unicodedata of CPython 3.12.1, 3.13.0, 3.14\n// and the aliases of @unicode/unicode-15.0.0, -15.1.0, -16.0.0",
        what="Character names for \\N{...}: one \"NAME;HEX\" line per name, sorted by name.\n"
             "// Layer 0 = Unicode 15.0, layer 1 = what 15.1 added, layer 2 = what 16.0 added.")]
    for i, text in enumerate(layers):
        parts.append("\nstatic const char LAYER_%d[] =\n%s;\n" % (i, cxx_literal(text)))
    parts.append("\nextern const std::string_view CHAR_NAME_LAYERS[3] = {\n")
    for i in range(len(layers)):
        parts.append("    {LAYER_%d, sizeof LAYER_%d - 1},\n" % (i, i))
    parts.append("};\n\n}  // namespace tw::parse::data\n")
    return "".join(parts)


def ranges_cc(text):
    return (HEADER.format(source="CPython 3.12.1 (str.isprintable, Unicode 15.0)",
                          what="Code points that repr() escapes: one \"LOW HIGH\" line per inclusive range, hexadecimal.")
            + "\nstatic const char RANGES[] =\n" + cxx_literal(text)
            + ";\n\nextern const std::string_view NONPRINTABLE_RANGES{RANGES, sizeof RANGES - 1};\n\n"
            + "}  // namespace tw::parse::data\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", action="store_true", help="compare instead of writing")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        seen = {}
        layers = []
        printable_312 = None
        for unicode_version, python_version in VERSIONS:
            alias_rows = aliases(unicode_version)
            unidata, names, printable = dump(python_version, alias_rows, tmp)
            if unidata != unicode_version:
                sys.exit("Python %s has Unicode %s, expected %s" % (python_version, unidata, unicode_version))
            if printable_312 is None:
                printable_312 = printable
            both = set(names) & set(alias_rows)
            if both:
                sys.exit("names that are also aliases: %s" % sorted(both)[:5])
            rows = dict(names)
            rows.update(alias_rows)
            for name, cp in seen.items():
                if rows.get(name) != cp:
                    sys.exit("%s: %s changed or vanished in Unicode %s" % (name, cp, unicode_version))
            added = {n: cp for n, cp in rows.items() if n not in seen}
            layers.append(layer_text(added))
            seen.update(added)
    outputs = {
        os.path.join(ROOT, "data", "char_names.cc"): names_cc(layers),
        os.path.join(ROOT, "data", "nonprintable_ranges.cc"): ranges_cc(ranges_text(printable_312)),
    }
    stale = []
    for path, text in outputs.items():
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old == text:
            continue
        if args.check:
            stale.append(path)
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
            print("wrote", os.path.relpath(path, ROOT))
    for i, text in enumerate(layers):
        print("layer %d: %d lines, %d bytes" % (i, text.count("\n"), len(text)))
    if stale:
        sys.exit("stale: " + ", ".join(stale))


if __name__ == "__main__":
    main()
