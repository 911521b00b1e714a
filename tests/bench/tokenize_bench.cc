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

#include "lexer/lexer.h"

namespace tw::lex {
namespace {

std::string stdlib_dir() {
  if (const char* d = std::getenv("TW_STDLIB")) return d;
  std::string prefix;
  if (FILE* p = popen("pyenv prefix 3.12.1 2>/dev/null", "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) prefix += buf;
    pclose(p);
  }
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == '\r')) prefix.pop_back();
  return prefix.empty() ? "" : prefix + "/lib/python3.12";
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    std::string dir = stdlib_dir();
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().extension() != ".py" || it->path().string().find("site-packages") != std::string::npos) continue;
      std::ifstream in(it->path(), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return files;
}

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
