// The whole front end (tokenize, parse, every compile-time check) over the
// 3.12 standard library on one thread, against CPython 3.12's own compile()
// of the same files timed in the same run (a child interpreter reads the
// file list and reports its best of three passes). Counters: cpython_s, the
// interpreter's CPU seconds per pass, and speedup, its CPU time over ours. Skips when
// the standard library is not found (set TW_STDLIB, or have pyenv's 3.12.1).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "front/symtable/compile.h"
#include "front/unicode/utf8.h"
#include "tests/bench/stdlib_corpus.h"

namespace tw::parse {
namespace {

using bench::thread_cpu_seconds;
using Corpus = bench::StdlibCorpus;
const Corpus& corpus() { return bench::stdlib_corpus(); }

// CPython's seconds for one compile() pass over the corpus (best of three).
double cpython_seconds() {
  const char* script =
      "import sys, time, warnings\n"
      "warnings.simplefilter('ignore')\n"
      "texts = []\n"
      "for p in open(sys.argv[1], encoding='utf-8').read().splitlines():\n"
      "    b = open(p, 'rb').read()\n"
      "    texts.append((p, b[3:] if b.startswith(b'\\xef\\xbb\\xbf') else b))\n"
      "texts = [(p, b.decode('utf-8')) for p, b in texts]\n"
      "best = None\n"
      "for _ in range(3):\n"
      "    t = time.process_time()\n"
      "    for p, s in texts:\n"
      "        try: compile(s, p, 'exec', dont_inherit=True)\n"
      "        except (SyntaxError, ValueError, RecursionError, MemoryError): pass\n"
      "    t = time.process_time() - t\n"
      "    best = t if best is None else min(best, t)\n"
      "print(best)\n";
  return bench::cpython_seconds("check_bench", script);
}

void BM_CheckStdlib(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.texts.empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  static const double cpython = cpython_seconds();
  int64_t refused = 0;
  double ours = 0;
  for (auto _ : state) {
    double t0 = thread_cpu_seconds();
    refused = 0;
    for (const auto& text : c.texts) {
      Parsed parsed = parse_version(text, 0);
      CompileError err;
      if (!parsed.ok() || !compile::check(parsed.module.body, 0, err)) ++refused;
    }
    ours = thread_cpu_seconds() - t0;
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["files"] = static_cast<double>(c.texts.size());
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["cpython_s"] = cpython;
  state.counters["speedup"] = ours > 0 ? cpython / ours : 0;
}
BENCHMARK(BM_CheckStdlib)->Unit(benchmark::kMillisecond);

// Tokenize and parse only, for the share of the checks in the whole.
void BM_ParseOnlyStdlib(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.texts.empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& text : c.texts) {
      Parsed parsed = parse_version(text, 0);
      benchmark::DoNotOptimize(parsed.ok());
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_ParseOnlyStdlib)->Unit(benchmark::kMillisecond);

// The compile-time checks alone, over trees parsed beforehand: the share of
// the front end's time that the symbol table and the checks take.
void BM_CompileChecksOnly(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.texts.empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  std::vector<Parsed> trees;
  for (const auto& text : c.texts) {
    Parsed parsed = parse_version(text, 0);
    if (parsed.ok()) trees.push_back(std::move(parsed));
  }
  for (auto _ : state) {
    for (const Parsed& p : trees) {
      CompileError err;
      benchmark::DoNotOptimize(compile::check(p.module.body, 0, err));
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["modules"] = static_cast<double>(trees.size());
}
BENCHMARK(BM_CompileChecksOnly)->Unit(benchmark::kMillisecond);

// The checks stage by stage, over trees parsed beforehand, in the order
// check() runs them: the symbol table's build; the build followed by the
// scope analysis (which check() runs only for a module with a global or
// nonlocal directive; here on every module, so that the difference from the
// build alone is the analysis's cost); the code generator's checks with the
// table at hand.
const std::vector<Parsed>& parsed_corpus() {
  static const std::vector<Parsed> trees = [] {
    std::vector<Parsed> out;
    for (const auto& text : corpus().texts) {
      Parsed parsed = parse_version(text, 0);
      if (parsed.ok()) out.push_back(std::move(parsed));
    }
    return out;
  }();
  return trees;
}

enum class Stage { Build, BuildAndAnalysis, Statements };

void check_stage(benchmark::State& state, Stage stage) {
  if (corpus().texts.empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  const std::vector<Parsed>& trees = parsed_corpus();
  // The statement checks read a finished table: build those once.
  std::vector<SymbolTable> tables(stage == Stage::Statements ? trees.size() : 0);
  for (size_t i = 0; i < tables.size(); ++i) {
    CompileError err;
    compile::symbol_table(trees[i].module.body, 0, tables[i], err);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < trees.size(); ++i) {
      Span<Stmt*> body = trees[i].module.body;
      CompileError err;
      if (stage == Stage::Statements) {
        benchmark::DoNotOptimize(compile::check_statements(body, tables[i], 0, err));
        continue;
      }
      SymbolTable table;
      bool ok = visit_module(body, compile::future_annotations(body, 0), 0, table, err);
      if (ok && stage == Stage::BuildAndAnalysis) ok = analyze_tables(table, 0, err);
      benchmark::DoNotOptimize(ok);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus().bytes);
}

void BM_SymbolTableBuildOnly(benchmark::State& state) { check_stage(state, Stage::Build); }
BENCHMARK(BM_SymbolTableBuildOnly)->Unit(benchmark::kMillisecond);
void BM_SymbolTableWithAnalysisOnly(benchmark::State& state) { check_stage(state, Stage::BuildAndAnalysis); }
BENCHMARK(BM_SymbolTableWithAnalysisOnly)->Unit(benchmark::kMillisecond);
void BM_StatementChecksOnly(benchmark::State& state) { check_stage(state, Stage::Statements); }
BENCHMARK(BM_StatementChecksOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::parse
