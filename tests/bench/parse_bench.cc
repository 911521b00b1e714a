// Parser throughput over the 3.12 standard library (test packages included):
// tokenizing, preparing and parsing every file into its tree, in bytes per
// second. CPython's own figure for the same files comes from
// tests/bench/parse_bench_cpython.py (compile(..., ast.PyCF_ONLY_AST)).
// Skips when the standard library is not found (set TW_STDLIB to its folder,
// or have pyenv's 3.12.1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "tests/bench/stdlib_corpus.h"

namespace tw::parse {
namespace {

const std::vector<std::string>& corpus() { return bench::stdlib_corpus().texts; }

void BM_ParseStdlib(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  int64_t bytes = 0;
  for (const auto& f : corpus()) bytes += static_cast<int64_t>(f.size());
  for (auto _ : state) {
    for (const auto& f : corpus()) benchmark::DoNotOptimize(parse_version(f, 0));
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseStdlib)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::parse
