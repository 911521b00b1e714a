#!/usr/bin/env python3
"""Differential test of twfront against CPython.

    difftest.py MODE --minor N --twfront PATH [--corpus NAME]... [--files LIST]

MODE is a twfront subcommand (tokens, dump, check, symtable). For each file
of the corpus the oracle script tests/diff/oracle_MODE.py, run by CPython 3.N,
and `twfront MODE --minor N` each print "==> FILE <==" and an answer; the
answers must be equal. A difference is allowed only when a line of
tests/diff/known_differences.txt covers it:

    MODE MINOR PATH-GLOB  # reason

Corpora: stdlib-12, stdlib-13, stdlib-14 (the .py files of that version's
standard library, test packages included), or --files with a file of paths.
The oracle's answers are cached by file content under build/oracle-cache.

With --sample N[:K] only every N-th file of each corpus and file list is
compared, from the K-th of its sorted paths (see `sample`); a full run
(TW_FULL=1, `tools/test.sh --full`) compares them all.

With --shard K/N a full run compares only every N-th of its files from the
K-th, so that N tests share a comparison whose answers would not fit in the
memory of one. A sampled run is small enough for one: shard 0 compares the
whole sample, and the other shards exit at once with status 77, which ctest
counts as skipped (SKIP_RETURN_CODE).

With --max-differ-percent P (for corpora of refused snippets) every difference
is still printed, but only these fail the test: a different verdict (one side
refuses, the other accepts), different trees of an accepted file, and more
unexplained message or position differences than P percent of the files that
CPython refuses.
"""

import argparse
import concurrent.futures
import fcntl
import fnmatch
import hashlib
import os
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ORACLE_DIR = os.path.join(ROOT, "tools", "oracle")
# The exit status that ctest counts as a skipped test (SKIP_RETURN_CODE).
SKIPPED = 77
# The source bytes that make starting another 3.14 oracle process worth it.
PYODIDE_BYTES_PER_PROCESS = 4 << 20


def full_run():
    """Whether this is a full run (TW_FULL=1, as `tools/test.sh --full`
    exports): then every sampled test reads its whole corpus."""
    return os.environ.get("TW_FULL", "") == "1"


def sample(files, step, offset=0):
    """The fixed sample of a corpus that a normal run reads: the files at
    positions offset, offset + step, ... of the sorted paths. A full run, or
    step <= 1, keeps every file.

    The tests that read the same library take different offsets, so that
    they read different files of it (see CMakeLists.txt)."""
    if step <= 1 or full_run():
        return list(files)
    return sorted(files)[offset % step::step]


def parse_sample(ap, text):
    """"N" or "N:K" of a --sample option, as (step, offset)."""
    step, _, offset = text.partition(":")
    try:
        step, offset = int(step), int(offset or 0)
    except ValueError:
        ap.error("--sample wants N or N:K, not " + text)
    if step < 1 or offset < 0:
        ap.error("--sample wants N >= 1 and K >= 0, not " + text)
    return step, offset


def default_jobs():
    """The cores this process may run on (taskset and cgroups included)."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:
        return os.cpu_count() or 2


def pyenv_python(version):
    prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
    return os.path.join(prefix, "bin", "python" + version.rsplit(".", 1)[0])


def oracle_command(minor):
    """The command that runs a Python script under CPython 3.minor."""
    if minor == 12:
        return [pyenv_python("3.12.1")]
    if minor == 13:
        return [pyenv_python("3.13.0")]
    return ["node", "--stack-size=8000", os.path.join(ORACLE_DIR, "py314.mjs")]


def stdlib_files(minor, cache):
    if minor in (12, 13):
        version = {12: "3.12.1", 13: "3.13.0"}[minor]
        prefix = subprocess.run(["pyenv", "prefix", version], capture_output=True, text=True, check=True).stdout.strip()
        top = os.path.join(prefix, "lib", "python3.%d" % minor)
    else:
        # pyodide ships its standard library as a zip; unpack it once.
        top = os.path.join(cache, "stdlib-3.14")
        if not os.path.isdir(top):
            tmp = top + ".tmp%d" % os.getpid()
            with zipfile.ZipFile(os.path.join(ORACLE_DIR, "node_modules", "pyodide", "python_stdlib.zip")) as z:
                z.extractall(tmp)
            try:
                os.rename(tmp, top)
            except OSError:
                pass  # another run unpacked it first
    return library_files(top)


def library_files(top):
    """The .py files below a library's folder, in a fixed order, without
    its installed packages and caches."""
    files = []
    for d, dirs, names in os.walk(top):
        dirs[:] = sorted(x for x in dirs if x not in ("site-packages", "__pycache__"))
        files.extend(os.path.join(d, n) for n in sorted(names) if n.endswith(".py"))
    return files


def load_known(mode, minor):
    known = []
    path = os.path.join(HERE, "known_differences.txt")
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.split("#", 1)[0].split()
            if len(line) == 3 and line[0] in (mode, "*") and line[1] in (str(minor), "*"):
                known.append(line[2])
    return known


def split_answers(text, wanted=None):
    """Maps each file to its answer, from "==> FILE <==" sections; only the
    files in `wanted` when it is given (a cache file may hold far more)."""
    answers, current, lines = {}, None, []
    for line in text.split("\n"):
        if line.startswith("==> ") and line.endswith(" <=="):
            if current is not None and (wanted is None or current in wanted):
                answers[current] = "\n".join(lines).rstrip("\n")
            current, lines = line[4:-4], []
        elif wanted is None or current in wanted:
            lines.append(line)
    if current is not None and (wanted is None or current in wanted):
        answers[current] = "\n".join(lines).rstrip("\n")
    return answers


def run_chunks(command_for_chunk, files, jobs):
    chunks = [files[i::jobs] for i in range(jobs) if files[i::jobs]]
    answers = {}

    def run(chunk):
        proc = subprocess.run(command_for_chunk(chunk), capture_output=True)
        if proc.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (command_for_chunk(chunk)[:3], proc.returncode,
                                                       proc.stderr.decode("utf-8", "replace")[-2000:]))
        return split_answers(proc.stdout.decode("utf-8", "surrogateescape"))

    with concurrent.futures.ThreadPoolExecutor(len(chunks) or 1) as pool:
        for a in pool.map(run, chunks):
            answers.update(a)
    return answers


def cached_answers(minor, script, extra, prefix, list_tag, files, jobs, cache):
    """The answers of the oracle `script` for each file, cached by file content.

    The cache is keyed by the bytes of each file (not its path), so a corpus
    written into two build folders, or a rerun, asks the oracle only once.
    Every run adds its new answers in a file of its own, so concurrent runs
    never write the same file. `prefix` names this oracle's cache files and
    must change whenever the oracle's answers may; `list_tag` names the file
    lists handed to it.

    Runs that need the same oracle for the same missing files take turns (a
    lock per prefix and set of files), and each looks again at the cache once
    it has the lock: tests started together over the same files ask the
    oracle once, and the others read its answers. Runs over other files go
    on beside them: a test waiting on another's lock would keep one of
    ctest's slots idle.
    """
    digest = {}
    for name in files:
        with open(name, "rb") as f:
            digest[name] = hashlib.sha1(f.read()).hexdigest()
    wanted = set(digest.values())
    known, seen = {}, set()

    def load():
        for name in sorted(os.listdir(cache)):
            if name.startswith(prefix) and name.endswith(".txt") and name not in seen:
                seen.add(name)
                with open(os.path.join(cache, name), encoding="utf-8", errors="surrogateescape") as f:
                    known.update(split_answers(f.read(), wanted))

    load()
    missing = sorted({digest[n] for n in files if digest[n] not in known})
    if missing:
        locks = os.path.join(cache, "locks")
        os.makedirs(locks, exist_ok=True)
        name = prefix + hashlib.sha1("\n".join(missing).encode()).hexdigest()[:16]
        with open(os.path.join(locks, name), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            load()
            ask_oracle(minor, script, extra, prefix, list_tag, files, digest, known, jobs, cache)
    return {n: known[digest[n]] for n in files if digest[n] in known}


def ask_oracle(minor, script, extra, prefix, list_tag, files, digest, known, jobs, cache):
    """Adds the oracle's answers for the files not yet in `known` to it and
    to a new cache file."""
    missing, asked = [], set()
    for n in files:
        if digest[n] not in known and digest[n] not in asked:
            asked.add(digest[n])
            missing.append(n)
    if missing:
        listdir = os.path.join(cache, "lists")
        os.makedirs(listdir, exist_ok=True)

        def command(chunk):
            lst = os.path.join(listdir, "%s-%d-%s.txt" % (
                list_tag, os.getpid(), hashlib.sha256("\n".join(chunk).encode()).hexdigest()[:16]))
            with open(lst, "w", encoding="utf-8") as f:
                f.write("\n".join(chunk) + "\n")
            return oracle_command(minor) + [script] + list(extra) + [lst]

        if minor == 14:
            # pyodide takes about 3 s of a core to start, as long as it takes
            # to compile 7 MB or to dump 1 MB of source: a second process pays
            # off only on large inputs (ctest runs other tests beside it).
            size = sum(os.path.getsize(n) for n in missing)
            jobs = max(1, min(jobs, size // PYODIDE_BYTES_PER_PROCESS))
        answers = run_chunks(command, missing, jobs)
        part = os.path.join(cache, "%s%d-%s.txt" % (prefix, os.getpid(), hashlib.sha1("\n".join(missing).encode()).hexdigest()[:8]))
        with open(part + ".tmp", "w", encoding="utf-8", errors="surrogateescape") as f:
            for name in missing:
                if name in answers:
                    known[digest[name]] = answers[name]
                    f.write("==> %s <==\n%s\n" % (digest[name], answers[name]))
        os.replace(part + ".tmp", part)


def oracle_answers(mode, minor, files, jobs, cache, extra=()):
    """The answer of the oracle_<mode>.py script for each file, cached by file
    content (see cached_answers)."""
    script = os.path.join(HERE, "oracle_%s.py" % mode)
    common = open(os.path.join(HERE, "oracle_common.py"), "rb").read()
    stamp = hashlib.sha256(open(script, "rb").read() + common + " ".join(extra).encode()).hexdigest()[:12]
    prefix = "oracle-%s-%d-%s-" % (mode, minor, stamp)
    return cached_answers(minor, script, extra, prefix, "%s-%d" % (mode, minor), files, jobs, cache)


def corpus_files(ap, corpora, cache):
    """The files of each named corpus ("stdlib-12", ...); an unknown name is
    a usage error of the argument parser `ap`."""
    files = []
    for c in corpora:
        if not c.startswith("stdlib-"):
            ap.error("unknown corpus " + c)
        files += stdlib_files(int(c[len("stdlib-"):]), cache)
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode")
    ap.add_argument("--minor", type=int, required=True, choices=(12, 13, 14))
    ap.add_argument("--twfront", required=True)
    ap.add_argument("--corpus", action="append", default=[])
    ap.add_argument("--files")
    ap.add_argument("--oracle-minor", type=int, choices=(12, 13, 14),
                    help="ask this version's CPython (default: --minor)")
    ap.add_argument("--jobs", type=int, default=default_jobs())
    ap.add_argument("--cache", default=os.path.join(ROOT, "build", "oracle-cache"))
    ap.add_argument("--show", type=int, default=None, help="differences to print (default 10, all with --max-differ-percent)")
    ap.add_argument("--positions", action="store_true", help="pass --positions to twfront and the oracle")
    ap.add_argument("--sample", default="1",
                    help="N or N:K: every N-th file of each corpus and file list, from the K-th (all on a full run)")
    ap.add_argument("--shard", help="K/N: on a full run compare only every N-th file from the K-th (bounds memory "
                                    "on big answers); on a sampled run shard 0 compares the sample, the others skip")
    ap.add_argument("--max-differ-percent", type=float, default=None,
                    help="tolerate message/position differences on up to this share of refusals")
    args = ap.parse_args()
    os.makedirs(args.cache, exist_ok=True)

    step, offset = parse_sample(ap, args.sample)
    shard = None
    if args.shard:
        k, n = (int(x) for x in args.shard.split("/"))
        if full_run():
            shard = k, n
        elif k:
            print("shard %d/%d: a sampled run compares its whole sample in shard 0" % (k, n))
            return SKIPPED
    files = []
    for c in args.corpus:
        files += sample(corpus_files(ap, [c], args.cache), step, offset)
    if args.files:
        files += sample([l.rstrip("\n") for l in open(args.files, encoding="utf-8") if l.strip()], step, offset)
    if shard:
        files = files[shard[0]::shard[1]]
    if not files:
        ap.error("no files")

    oracle_minor = args.oracle_minor or args.minor
    extra = ["--positions"] if args.positions else []
    expected = oracle_answers(args.mode, oracle_minor, files, args.jobs, args.cache, extra)
    actual = run_chunks(lambda chunk: [args.twfront, args.mode, "--minor", str(args.minor)] + extra + chunk, files,
                        args.jobs)
    known = load_known(args.mode, args.minor)

    threshold = args.max_differ_percent
    show = args.show if args.show is not None else (10 if threshold is None else len(files))
    differ, soft, explained, shown, refusals = [], [], 0, 0, 0
    for name in files:
        e, a = expected.get(name), actual.get(name)
        refused = e is not None and e.startswith("error:")
        refusals += refused
        if e == a:
            continue
        if any(fnmatch.fnmatch(name, k) for k in known):
            explained += 1
            continue
        # Both refuse, with another message or position: within the threshold.
        if threshold is not None and refused and a is not None and a.startswith("error:"):
            soft.append(name)
        else:
            differ.append(name)
        if shown < show:
            shown += 1
            el, al = (e or "<missing>").split("\n"), (a or "<missing>").split("\n")
            i = next((i for i in range(min(len(el), len(al))) if el[i] != al[i]), min(len(el), len(al)))
            print("DIFF %s\n  line %d\n  cpython: %s\n  twfront: %s" % (
                name, i + 1, el[i][:300] if i < len(el) else "<end>", al[i][:300] if i < len(al) else "<end>"))
    if threshold is None:
        print("%s --minor %d: %d files compared, %d differ, %d known differences" % (
            args.mode, args.minor, len(files), len(differ), explained))
        return 1 if differ else 0
    percent = 100.0 * len(soft) / refusals if refusals else 0.0
    print("%s --minor %d: %d files compared, %d refused by CPython; %d verdict or tree differences, "
          "%d message or position differences (%.2f%% of refusals, limit %g%%), %d known differences" % (
              args.mode, args.minor, len(files), refusals, len(differ), len(soft), percent, threshold, explained))
    return 1 if differ or percent > threshold else 0


if __name__ == "__main__":
    sys.exit(main())
