// Tokenizer throughput over the 3.12 standard library (test packages
// included), in both settings: whole-file tokenization into a token list,
// and the parser's setting (strict, byte columns) into a counting sink.
// Reports bytes per second; skips when the standard library is not found
// (set TW_STDLIB to its folder, or have pyenv's 3.12.1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/lexer/lexer.h"
#include "tests/bench/stdlib_corpus.h"

namespace tw::lex {
namespace {

const std::vector<std::string>& corpus() { return bench::stdlib_corpus().texts; }

int64_t corpus_bytes() {
  int64_t n = 0;
  for (const auto& f : corpus()) n += static_cast<int64_t>(f.size());
  return n;
}

void BM_TokenizeStdlib(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& f : corpus()) benchmark::DoNotOptimize(tokenize(f, 0));
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_TokenizeStdlib)->Unit(benchmark::kMillisecond);

struct CountSink {
  size_t n = 0;
  void push(Token t) {
    n += t.end - t.start;
    benchmark::DoNotOptimize(t);
  }
};

void BM_LexStdlibParserSetting(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& f : corpus()) {
      CountSink sink;
      Lexer<CountSink> lexer(f, sink, 0, true, true);
      benchmark::DoNotOptimize(lexer.run());
      benchmark::DoNotOptimize(sink.n);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_LexStdlibParserSetting)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::lex
