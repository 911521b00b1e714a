// The lint pipeline over Python 3.11.7's standard library on one thread,
// every lint code selected, against the two peers timed in the same run:
// flake8 with -j1 (pyflakes and pycodestyle, the E4, E7 and F codes) and
// ruff's WebAssembly `check` with the same codes, timed inside node after a
// warm-up pass (tests/diff/lint_peers_ruff.mjs --time). Counters: MBps (our
// throughput, thread CPU time), flake8_MBps and ruff_MBps (wall time of the
// peers' own single-threaded runs), and x_flake8 / x_ruff, our throughput
// over theirs. Skips when the 3.11.7 library is not found (pyenv).
//
// BM_LintSize: one snapshot of 1 to 16 MB, whose cost per MB must not grow
// with its size (see below). BM_ScopeShape: generated programs of many small
// scopes, whose cost per MB must not grow with their number (see below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lint/lint.h"
#include "front/base/fast_hash.h"
#include "front/grammar/lib.h"
#include "front/symtable/compile.h"
#include "tests/bench/stdlib_corpus.h"

namespace tw::engine {
namespace {

struct Corpus {
  std::vector<std::string> paths;
  std::vector<std::string> raws;
  int64_t bytes = 0;
  std::string list;  // a file with one path per line
};

const Corpus& corpus311() {
  static const Corpus c = [] {
    Corpus out;
    std::string prefix = bench::run_command("pyenv prefix 3.11.7 2>/dev/null");
    if (prefix.empty()) return out;
    std::filesystem::path top = std::filesystem::path(prefix) / "lib" / "python3.11";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto& p = it->path();
      if (it->is_directory() && (p.filename() == "site-packages" || p.filename() == "__pycache__")) {
        it.disable_recursion_pending();
        continue;
      }
      if (p.extension() == ".py" && it->is_regular_file()) out.paths.push_back(p.string());
    }
    std::sort(out.paths.begin(), out.paths.end());
    for (const std::string& path : out.paths) {
      std::ifstream in(path, std::ios::binary);
      out.raws.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      out.bytes += static_cast<int64_t>(out.raws.back().size());
    }
    out.list = (std::filesystem::temp_directory_path() / "tw_lint_bench_files.txt").string();
    std::ofstream list(out.list);
    for (const std::string& path : out.paths) list << path << "\n";
    return out;
  }();
  return c;
}

// Seconds of flake8 -j1 over the corpus (wall time of one run).
double flake8_seconds(const Corpus& c) {
  std::string flake8 = std::filesystem::exists("/usr/bin/flake8") ? "/usr/bin/flake8" : "/usr/bin/python3 -m flake8";
  std::string cmd = "t0=$(date +%s.%N); xargs -a " + c.list + " " + flake8 +
                    " -j1 --select=E4,E7,F --exit-zero >/dev/null 2>&1; t1=$(date +%s.%N); "
                    "echo \"$t1 - $t0\" | bc";
  std::string out = bench::run_command(cmd);
  return out.empty() ? 0 : std::atof(out.c_str());
}

// MB/s of ruff's WebAssembly check after a warm-up pass, as node reports it.
double ruff_mbps(const Corpus& c) {
  std::string script = std::string(TW_SOURCE_DIR) + "/tests/diff/lint_peers_ruff.mjs";
  std::string out = bench::run_command("node " + script + " --minor 11 --select E4,E7,F --time " + c.list + " 2>/dev/null");
  size_t at = out.find("MB/s ");
  return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 5);
}

void BM_LintStdlib311(benchmark::State& state) {
  const Corpus& c = corpus311();
  if (c.paths.empty()) {
    state.SkipWithError("pyenv's 3.11.7 standard library not found");
    return;
  }
  const Settings settings = lint_settings({""}, {});
  double cpu = 0;
  size_t rows = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    for (size_t i = 0; i < c.paths.size(); ++i) {
      auto result = lint_snapshot(c.paths[i], c.raws[i], settings, 0);
      if (result) rows += result->size();
    }
    cpu += bench::thread_cpu_seconds() - start;
  }
  const double ours = static_cast<double>(c.bytes) * static_cast<double>(state.iterations()) / 1e6 / cpu;
  state.counters["MBps"] = ours;
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  if (!std::getenv("TW_BENCH_NO_PEERS")) {
    const double flake8 = flake8_seconds(c);
    const double ruff = ruff_mbps(c);
    if (flake8 > 0) {
      state.counters["flake8_MBps"] = static_cast<double>(c.bytes) / 1e6 / flake8;
      state.counters["x_flake8"] = ours / (static_cast<double>(c.bytes) / 1e6 / flake8);
    }
    if (ruff > 0) {
      state.counters["ruff_MBps"] = ruff;
      state.counters["x_ruff"] = ours / ruff;
    }
  }
  state.SetBytesProcessed(c.bytes * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LintStdlib311)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One large snapshot of 1 to 16 MB, every code selected: the cost per MB
// must not grow with the size of the file. Two kinds, built from the 3.12
// standard library (tests/bench/size_bench.py builds the same kinds for the
// module's calls): `same` repeats collections/__init__.py, so that one
// module scope binds, imports and reads the same names again and again;
// `joined` joins different files in an order mixed by a hash of their
// paths, leaving out those that would break the joined text (a `from
// __future__` import, which must come first, a module-level `global`, an
// encoding declaration) and those refused alone. Counters: s_per_MB (thread
// CPU seconds per MB) and x_1MB, that cost over the same kind's at 1 MB.
struct SizedSnapshot {
  std::string text;
  bool valid = false;
};

bool joinable(std::string_view text) {
  size_t line = 0;
  for (size_t i = 0; i < text.size(); ++line) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(i, end - i);
    if (l.starts_with("from __future__") || l.starts_with("global ")) return false;
    if (line < 2 && l.find("coding") != std::string_view::npos && l.find('#') != std::string_view::npos) return false;
    i = end + 1;
  }
  return true;
}

const SizedSnapshot& sized_snapshot(int kind, int megabytes) {
  static std::map<std::pair<int, int>, SizedSnapshot> cache;
  auto [it, fresh] = cache.try_emplace({kind, megabytes});
  if (!fresh) return it->second;
  const bench::StdlibCorpus& c = bench::stdlib_corpus();
  const Settings refuse_only = lint_settings({}, {});
  std::vector<const std::string*> pieces;
  if (kind == 0) {
    for (size_t i = 0; i < c.paths.size(); ++i)
      if (c.paths[i].ends_with("/collections/__init__.py")) pieces.push_back(&c.texts[i]);
  } else {
    std::vector<std::pair<uint64_t, size_t>> order;
    for (size_t i = 0; i < c.paths.size(); ++i) {
      std::string_view p = c.paths[i];
      size_t at = p.find("/lib/python3.12/");
      order.emplace_back(parse::fast_hash(at == std::string_view::npos ? p : p.substr(at)), i);
    }
    std::sort(order.begin(), order.end());
    for (auto [hash, i] : order)
      if (joinable(c.texts[i]) && lint_snapshot(c.paths[i], c.texts[i], refuse_only, 0)) pieces.push_back(&c.texts[i]);
  }
  if (pieces.empty()) return it->second;
  const size_t want = static_cast<size_t>(megabytes) << 20;
  std::string& text = it->second.text;
  for (size_t k = 0; text.size() < want; ++k) {
    text += *pieces[k % pieces.size()];
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  it->second.valid = lint_snapshot("joined.py", text, refuse_only, 0).has_value();
  return it->second;
}

void BM_LintSize(benchmark::State& state) {
  static std::map<int, double> at_1mb;
  const int kind = static_cast<int>(state.range(0));
  const int megabytes = static_cast<int>(state.range(1));
  const SizedSnapshot& snap = sized_snapshot(kind, megabytes);
  if (!snap.valid) {
    state.SkipWithError("no valid snapshot (is pyenv's 3.12.1 standard library there?)");
    return;
  }
  state.SetLabel(kind == 0 ? "same" : "joined");
  const Settings settings = lint_settings({""}, {});
  // Once untimed, so that the first size does not pay alone for the
  // process's first touch of the memory the pass reuses.
  benchmark::DoNotOptimize(lint_snapshot("snapshot.py", snap.text, settings, 0));
  double cpu = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    auto rows = lint_snapshot("snapshot.py", snap.text, settings, 0);
    benchmark::DoNotOptimize(rows);
    cpu += bench::thread_cpu_seconds() - start;
  }
  const double per_mb =
      cpu / static_cast<double>(state.iterations()) / (static_cast<double>(snap.text.size()) / (1 << 20));
  if (megabytes == 1) at_1mb[kind] = per_mb;
  state.counters["s_per_MB"] = per_mb;
  if (at_1mb.count(kind)) state.counters["x_1MB"] = per_mb / at_1mb[kind];
  state.SetBytesProcessed(static_cast<int64_t>(snap.text.size()) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LintSize)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8, 16}})
    ->ArgNames({"kind", "MB"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Generated programs of many small scopes, each declaring a name of its own,
// which once cost scopes x names (every scope copied the name sets of its
// parent): 0 "globals", functions each declaring a global (`def f7():` /
// `global g7` / `g7 = 1`); 1 "nonlocals", one function holding them, each
// declaring a nonlocal of the function (`v7 = 0` / `def f7():` /
// `nonlocal v7` / `v7 = 1`); 2 "methods", the same nonlocals in methods of
// one class inside the function; and for comparison 3 "one global", the
// functions of "globals" all declaring the same name, which never cost more
// than their size, and 4 "locals", the functions binding a local of their
// own instead (`def f7():` / `v7 = 1` / `return v7`): as many distinct
// names, none of which a scope passes on. Two stages: 0 the compile check (parse and every
// compile-time check), 1 the lint pass with every code selected. Counters:
// s_per_MB (thread CPU seconds per MB) and x_4000, that cost over the same
// shape's and stage's at 4,000 scopes (tests/bench/size_bench.py --shapes
// times the module's calls on the same programs, against another build in
// the same run).
constexpr const char* kShapeNames[] = {"globals", "nonlocals", "methods", "one global", "locals"};

std::string scope_shape(int shape, int functions) {
  std::string out;
  auto add = [&](std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) out += p;
  };
  if (shape == 4) {
    for (int i = 0; i < functions; ++i) {
      std::string n = std::to_string(i);
      add({"def f", n, "():\n    v", n, " = 1\n    return v", n, "\n"});
    }
    return out;
  }
  if (shape == 0 || shape == 3) {
    for (int i = 0; i < functions; ++i) {
      std::string n = std::to_string(i);
      std::string g = shape == 0 ? n : "x";
      add({"def f", n, "():\n    global g", g, "\n    g", g, " = 1\n"});
    }
    return out;
  }
  out += "def outer():\n";
  if (shape == 1) {
    for (int i = 0; i < functions; ++i) {
      std::string n = std::to_string(i);
      add({"    v", n, " = 0\n    def f", n, "():\n        nonlocal v", n, "\n        v", n, " = 1\n"});
    }
    out += "    return f0\n";
    return out;
  }
  for (int i = 0; i < functions; ++i) add({"    v", std::to_string(i), " = 0\n"});
  out += "    class C:\n";
  for (int i = 0; i < functions; ++i) {
    std::string n = std::to_string(i);
    add({"        def m", n, "(self):\n            nonlocal v", n, "\n            v", n, " = 1\n"});
  }
  out += "    return C\n";
  return out;
}

void BM_ScopeShape(benchmark::State& state) {
  static std::map<std::pair<int, int>, double> at_4000;
  const int shape = static_cast<int>(state.range(0));
  const int functions = static_cast<int>(state.range(1));
  const int stage = static_cast<int>(state.range(2));
  static std::map<std::pair<int, int>, std::string> texts;
  std::string& text = texts[{shape, functions}];
  if (text.empty()) text = scope_shape(shape, functions);
  state.SetLabel(std::string(kShapeNames[shape]) + (stage == 0 ? " check" : " lint"));
  const Settings settings = lint_settings({""}, {});
  auto run = [&] {
    if (stage == 1) return lint_snapshot("shape.py", text, settings, 0).has_value();
    parse::Parsed parsed = parse::parse_version(text, 0);
    parse::CompileError err;
    return parsed.ok() && parse::compile::check(parsed.module.body, 0, err);
  };
  if (!run()) {
    state.SkipWithError("the generated program is refused");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    benchmark::DoNotOptimize(run());
    cpu += bench::thread_cpu_seconds() - start;
  }
  const double per_mb =
      cpu / static_cast<double>(state.iterations()) / (static_cast<double>(text.size()) / (1 << 20));
  if (functions == 4000) at_4000[{shape, stage}] = per_mb;
  state.counters["s_per_MB"] = per_mb;
  if (at_4000.count({shape, stage})) state.counters["x_4000"] = per_mb / at_4000[{shape, stage}];
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ScopeShape)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {4000, 16000, 64000, 128000}, {0, 1}})
    ->ArgNames({"shape", "functions", "stage"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
}  // namespace tw::engine
