// Formatter throughput over the 3.12 standard library (test packages
// included), without a width and at width 88, in bytes per CPU second of the
// formatting thread, beside ruff's formatter (its WebAssembly build, one
// thread, timed inside node after a warm-up by format_bench_ruff.mjs) on the
// same files in the same run: the `ruff_MBps` counter. At width 88 the
// engine must not be slower than that build.
//
// Hostile shapes must finish in bounded time and memory: a 2,000-term method
// chain, 2,000 calls summed on one line, a 10,000-item list, 100 KB of nested
// JSON as a notebook, and a 10 MB file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "engine/format/format.h"
#include "engine/format/notebook.h"
#include "tests/bench/stdlib_corpus.h"

namespace tw::engine {
namespace {

// ruff's MB per CPU second on the corpus at line length 88; 0 when node or
// the package is missing.
double ruff_mbps() {
  static const double value = [] {
    const bench::StdlibCorpus& c = bench::stdlib_corpus();
    if (c.paths.empty()) return 0.0;
    std::string list = std::filesystem::temp_directory_path() / "tw_format_bench_files.txt";
    {
      std::ofstream out(list);
      for (const auto& p : c.paths) out << p << '\n';
    }
    std::string answer = bench::run_command("node " TW_SOURCE_DIR "/tests/bench/format_bench_ruff.mjs " + list +
                                            " 88 2>/dev/null");
    double seconds = 0, bytes = 0;
    if (std::sscanf(answer.c_str(), "%lf %lf", &seconds, &bytes) != 2 || seconds <= 0) return 0.0;
    return bytes / seconds / 1e6;
  }();
  return value;
}

void format_corpus(benchmark::State& state, std::optional<size_t> width) {
  const bench::StdlibCorpus& c = bench::stdlib_corpus();
  if (c.texts.empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  double ruff = ruff_mbps();
  double cpu = 0;
  for (auto _ : state) {
    double t0 = bench::thread_cpu_seconds();
    for (const std::string& text : c.texts) benchmark::DoNotOptimize(format_source(text, width, false));
    cpu += bench::thread_cpu_seconds() - t0;
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["MBps_cpu"] = static_cast<double>(state.iterations() * c.bytes) / cpu / 1e6;
  state.counters["ruff_MBps"] = ruff;
}

void BM_FormatStdlibNoWidth(benchmark::State& state) { format_corpus(state, std::nullopt); }
void BM_FormatStdlibWidth88(benchmark::State& state) { format_corpus(state, 88); }
BENCHMARK(BM_FormatStdlibNoWidth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FormatStdlibWidth88)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string method_chain() {
  std::string s = "x = a";
  for (int i = 0; i < 2000; ++i) s += ".m(" + std::to_string(i) + ")";
  return s + "\n";
}

// 2,000 calls on one level: CPython compiles it (the method chain above is
// too deep for its compiler, and both refuse it).
std::string sum_of_calls() {
  std::string s = "x = f(0)";
  for (int i = 1; i < 2000; ++i) s += " + f(" + std::to_string(i) + ")";
  return s + "\n";
}

std::string long_list() {
  std::string s = "x = [";
  for (int i = 0; i < 10000; ++i) s += std::to_string(i) + ", ";
  return s + "0]\n";
}

std::string ten_megabytes() {
  std::string unit =
      "class Point:\n    def __init__(self, x, y):\n        self.x=x\n        self.y = y\n\n"
      "    def moved(self, dx, dy):\n        return Point(self.x+dx, self.y + dy)  # shift\n\n\n"
      "VALUES = {'first': [1, 2, 3], 'second': (4, 5, 6), 'third': {'nested': 'value', 'other': 'text here'}}\n";
  std::string s;
  while (s.size() < 10'000'000) s += unit;
  return s;
}

void BM_FormatHostile(benchmark::State& state) {
  static const std::string texts[] = {method_chain(), sum_of_calls(), long_list(), ten_megabytes()};
  const std::string& text = texts[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(format_source(text, 88, state.range(1) != 0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FormatHostile)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NotebookNestedJson(benchmark::State& state) {
  std::string text = "{\"cells\": " + std::string(100'000, '[');
  for (auto _ : state) benchmark::DoNotOptimize(format_notebook(text, "deep.ipynb", std::nullopt, false));
}
BENCHMARK(BM_NotebookNestedJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::engine
