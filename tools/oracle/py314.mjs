// Runs a Python script under CPython 3.14 (pyodide) with the host file system
// mounted at the same paths, so oracle scripts read and write real files.
// Usage: node py314.mjs SCRIPT.py [ARGS...]
import { loadPyodide } from "pyodide";
import path from "node:path";
import fs from "node:fs";

const [script, ...args] = process.argv.slice(2);
if (!script) {
  console.error("usage: py314.mjs SCRIPT.py [ARGS...]");
  process.exit(2);
}
const py = await loadPyodide({
  stdout: (s) => process.stdout.write(s + "\n"),
  stderr: (s) => process.stderr.write(s + "\n"),
});
// Mount the top-level host folder of every absolute path we are given (and of
// the working directory), unless pyodide has a folder of that name itself; then
// mount the path's own folder.
const wanted = new Set();
for (const p of [process.cwd(), path.resolve(script), ...args.filter((a) => a.startsWith("/"))]) {
  const parts = p.split("/").filter(Boolean);
  if (parts.length === 0) continue;
  let top = "/" + parts[0];
  if (py.FS.analyzePath(top).exists) top = fs.existsSync(p) && fs.statSync(p).isDirectory() ? p : path.dirname(p);
  wanted.add(top);
}
for (const dir of [...wanted].sort((a, b) => a.length - b.length)) {
  if (![...wanted].some((w) => w !== dir && dir.startsWith(w + "/")) && fs.existsSync(dir)) {
    try { py.FS.mkdirTree(dir); } catch {}
    py.FS.mount(py.FS.filesystems.NODEFS, { root: dir }, dir);
  }
}
py.FS.chdir(process.cwd());
py.globals.set("__tw_argv", py.toPy([path.resolve(script), ...args]));
try {
  py.runPython(
    "import os, sys, runpy\nsys.argv = list(__tw_argv)\nsys.path.insert(0, os.path.dirname(sys.argv[0]))\nrunpy.run_path(sys.argv[0], run_name='__main__')",
  );
} catch (e) {
  const msg = String(e);
  if (!/SystemExit: 0\b/.test(msg)) {
    console.error(msg);
    process.exit(1);
  }
}
