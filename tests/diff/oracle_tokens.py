"""Oracle of `twfront tokens`: what `python -m tokenize -e FILE` prints.

    oracle_tokens.py LIST     (LIST: a file with one path per line)

For each path: "==> PATH <==", then the lines tokenize's main() prints on
standard output with -e. tokenize lists every token before it prints, so a
file it refuses prints no token; the answer is then one line
"error: LINE:COL: MESSAGE" from the SyntaxError that the C tokenizer raised
(its lineno, offset and msg, before tokenize rewords it into a TokenError).
A file that is not UTF-8 (after a byte-order mark) answers "error: undecodable",
as twfront does. Runs under CPython 3.12, 3.13 and pyodide's 3.14.
"""

import sys
import tokenize
from token import tok_name

_raw_errors = []


def _keep_msg(msg):
    _raw_errors.append(msg)
    return msg


# tokenize rewords some C tokenizer messages; keep CPython's own text.
tokenize._transform_msg = _keep_msg


def answer(path):
    with open(path, "rb") as f:
        data = f.read()
    body = data[3:] if data.startswith(b"\xef\xbb\xbf") else data
    try:
        body.decode("utf-8")
    except UnicodeDecodeError:
        return ["error: undecodable"]
    out = []
    try:
        with open(path, "rb") as f:
            tokens = list(tokenize.tokenize(f.readline))
    except tokenize.TokenError as err:
        msg, (line, col) = err.args[0], err.args[1]
        return ["error: %d:%d: %s" % (line, col, msg)]
    except SyntaxError as err:
        return ["error: %s:%s: %s" % (err.lineno, err.offset, err.msg)]
    except SystemError as err:
        # Some C tokenizer errors escape as a SystemError whose cause is the
        # SyntaxError (3.12, 3.13 on a NUL after the first line).
        cause = err.__cause__ or err.__context__
        if not isinstance(cause, SyntaxError):
            raise
        return ["error: %s:%s: %s" % (cause.lineno, cause.offset, cause.msg)]
    except (RecursionError, MemoryError) as err:
        return ["error: %s" % type(err).__name__]
    for token in tokens:
        token_range = "%d,%d-%d,%d:" % (token.start + token.end)
        out.append("%-20s%-15s%-15r" % (token_range, tok_name[token.exact_type], token.string))
    return out


def main():
    paths = [l.rstrip("\n") for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
    write = sys.stdout.write
    for path in paths:
        write("==> %s <==\n" % path)
        for line in answer(path):
            write(line + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
