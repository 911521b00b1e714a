// ruff's WebAssembly `check` over a list of files, for the lint comparison
// and the lint benchmark.
//
//   node lint_peers_ruff.mjs --minor N --select A,B [--time] LIST
//
// Prints "path:row:col: CODE message" per diagnostic (columns in characters,
// 1-based), or with --time reads every file first, runs one warm-up pass and
// then one timed pass, and prints "files F bytes B rows R seconds S MB/s M".
// ruff gets the text only, never the path (so it cannot tell a package's
// __init__.py from any other module).
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const ruff = require(join(here, "..", "..", "tools", "peers", "node_modules", "@astral-sh", "ruff-wasm-nodejs"));

const args = process.argv.slice(2);
let minor = 12;
let select = ["E4", "E7", "F"];
let timing = false;
let list = null;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--minor") minor = Number(args[++i]);
  else if (args[i] === "--select") select = args[++i].split(",");
  else if (args[i] === "--time") timing = true;
  else list = args[i];
}
const files = readFileSync(list, "utf8").split("\n").filter((l) => l);
const workspace = new ruff.Workspace(
  { "target-version": "py3" + minor, "line-length": 79, lint: { select, preview: false } },
  ruff.PositionEncoding.Utf32,
);

function decode(buffer) {
  let text = buffer.toString("utf8");
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  return text;
}

if (timing) {
  const texts = files.map((f) => decode(readFileSync(f)));
  const bytes = files.reduce((n, f, i) => n + Buffer.byteLength(texts[i]), 0);
  const warm = process.hrtime.bigint();
  for (const t of texts) workspace.check(t);
  const warmSeconds = Number(process.hrtime.bigint() - warm) / 1e9;
  let rows = 0;
  const start = process.hrtime.bigint();
  for (const t of texts) rows += workspace.check(t).length;
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`files ${files.length} bytes ${bytes} rows ${rows} seconds ${seconds.toFixed(3)} MB/s ${(bytes / 1e6 / seconds).toFixed(2)} (warm-up pass ${warmSeconds.toFixed(3)} s)`);
} else {
  const out = [];
  for (const f of files) {
    let diagnostics;
    try {
      diagnostics = workspace.check(decode(readFileSync(f)));
    } catch (e) {
      out.push(`${f}: error ${String(e).split("\n")[0]}`);
      continue;
    }
    for (const d of diagnostics) {
      if (!d.code) continue;  // syntax errors
      out.push(`${f}:${d.start_location.row}:${d.start_location.column}: ${d.code} ${d.message.split("\n")[0]}`);
    }
    if (out.length > 10000) {
      process.stdout.write(out.join("\n") + "\n");
      out.length = 0;
    }
  }
  if (out.length) process.stdout.write(out.join("\n") + "\n");
}
