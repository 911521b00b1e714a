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

#include "parser/lib.h"

namespace tw::parse {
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
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
      out.push_back(std::move(text));
    }
    return out;
  }();
  return files;
}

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
