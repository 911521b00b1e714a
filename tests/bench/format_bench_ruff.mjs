// ruff's formatter (its WebAssembly build) over a list of files, for the
// formatter benchmark's side-by-side figure: one thread, every file formatted
// once as a warm-up, then timed inside node.
//
//   node format_bench_ruff.mjs LIST [LINE_LENGTH]
//
// Prints "<CPU seconds> <bytes> <failures>" for the timed pass.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const ruff = require(join(here, "../../tools/peers/node_modules/@astral-sh/ruff-wasm-nodejs/ruff_wasm.js"));

const [list, lineLength] = [process.argv[2], Number(process.argv[3] || 88)];
const paths = readFileSync(list, "utf8").split("\n").filter((p) => p);
const texts = [];
for (const p of paths) {
  let raw = readFileSync(p);
  if (raw[0] === 0xef && raw[1] === 0xbb && raw[2] === 0xbf) raw = raw.subarray(3);
  const text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  try {
    texts.push(text.decode(raw));
  } catch {
    // not UTF-8: skipped, as the engine's corpus skips it
  }
}
const settings = ruff.Workspace.defaultSettings();
settings["line-length"] = lineLength;
const ws = new ruff.Workspace(settings, ruff.PositionEncoding.Utf16);
const pass = () => {
  let failures = 0;
  for (const t of texts) {
    try {
      ws.format(t);
    } catch {
      failures += 1;
    }
  }
  return failures;
};
pass();
// CPU time of this process, so that a busy machine skews neither side.
const t0 = process.cpuUsage();
const failures = pass();
const used = process.cpuUsage(t0);
const seconds = (used.user + used.system) / 1e6;
const bytes = texts.reduce((n, t) => n + Buffer.byteLength(t, "utf8"), 0);
console.log(`${seconds} ${bytes} ${failures}`);
