// The dump writer and a counting visitor over the parsed 3.12 standard
// library, against CPython 3.12's ast.dump of the same trees (a child
// interpreter parses the files first and reports the best of three dump
// passes). Counters: cpython_s, the interpreter's seconds per dump pass, and
// speedup, its time over ours. Skips when the standard library is not found
// (set TW_STDLIB, or have pyenv's 3.12.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "front/tree/dump.h"
#include "front/tree/visitor.h"
#include "front/unicode/utf8.h"
#include "tests/bench/stdlib_corpus.h"

namespace tw::parse {
namespace {

struct Trees {
  std::vector<Module> modules;  // the corpus files that parse
};

const Trees& trees() {
  static const Trees t = [] {
    Trees t;
    const bench::StdlibCorpus& c = bench::stdlib_corpus();
    for (size_t i = 0; i < c.texts.size(); ++i) {
      Parsed p = parse_version(c.texts[i], 0);
      if (!p.ok()) continue;
      t.modules.push_back(std::move(p.module));
    }
    return t;
  }();
  return t;
}

double cpython_dump_seconds() {
  std::string script =
      "import ast,sys,time\n"
      "ts=[]\n"
      "for p in open(sys.argv[1]).read().split('\\n'):\n"
      "  if p:\n"
      "    b=open(p,'rb').read()\n"
      "    try: ts.append(ast.parse((b[3:] if b.startswith(b'\\xef\\xbb\\xbf') else b).decode()))\n"
      "    except Exception: pass\n"
      "best=1e9\n"
      "for _ in range(3):\n"
      "  s=time.perf_counter()\n"
      "  for t in ts: ast.dump(t)\n"
      "  best=min(best,time.perf_counter()-s)\n"
      "print(best)\n";
  return bench::cpython_seconds("dump_bench", script);
}

void BM_DumpStdlib(benchmark::State& state) {
  const Trees& t = trees();
  if (t.modules.empty()) {
    state.SkipWithError("standard library not found");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Module& m : t.modules) {
      std::string text = dump_module(m);
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["files"] = static_cast<double>(t.modules.size());
  double ours = 0;
  {
    auto start = std::chrono::steady_clock::now();
    for (const Module& m : t.modules) benchmark::DoNotOptimize(dump_module(m).size());
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double theirs = cpython_dump_seconds();
  state.counters["cpython_s"] = theirs;
  if (ours > 0 && theirs > 0) state.counters["speedup"] = theirs / ours;
}
BENCHMARK(BM_DumpStdlib)->Unit(benchmark::kMillisecond);

void BM_VisitStdlib(benchmark::State& state) {
  const Trees& t = trees();
  if (t.modules.empty()) {
    state.SkipWithError("standard library not found");
    return;
  }
  struct Count : Visitor<Count> {
    size_t nodes = 0;
    void visit_expr(const Expr& e) {
      ++nodes;
      walk_expr(*this, e);
    }
    void visit_stmt(const Stmt& s) {
      ++nodes;
      walk_stmt(*this, s);
    }
  };
  size_t nodes = 0;
  for (auto _ : state) {
    Count c;
    for (const Module& m : t.modules)
      for (const Stmt* s : m.body) c.visit_stmt(*s);
    nodes = c.nodes;
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nodes_per_s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VisitStdlib)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::parse
