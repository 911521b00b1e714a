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

#include "parser/compile.h"
#include "parser/lib.h"
#include "parser/utf8.h"

namespace tw::parse {
namespace {

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string python312() {
  std::string prefix = run("pyenv prefix 3.12.1 2>/dev/null");
  return prefix.empty() ? "" : prefix + "/bin/python3.12";
}

std::string stdlib_dir() {
  if (const char* d = std::getenv("TW_STDLIB")) return d;
  std::string prefix = run("pyenv prefix 3.12.1 2>/dev/null");
  return prefix.empty() ? "" : prefix + "/lib/python3.12";
}

// CPU time of this thread: both sides are compared in CPU seconds, so a busy
// machine does not skew the ratio.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Corpus {
  std::vector<std::string> paths;
  std::vector<std::string> texts;  // BOM dropped; only valid UTF-8
  int64_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    std::string dir = stdlib_dir();
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return out;
    std::vector<std::string> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().extension() != ".py" || it->path().string().find("site-packages") != std::string::npos) continue;
      paths.push_back(it->path().string());
    }
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      if (!is_valid_utf8(text)) continue;
      out.bytes += static_cast<int64_t>(text.size());
      out.paths.push_back(p);
      out.texts.push_back(std::move(text));
    }
    return out;
  }();
  return c;
}

// CPython's seconds for one compile() pass over the corpus (best of three).
double cpython_seconds() {
  std::string py = python312();
  if (py.empty()) return 0;
  std::string list = std::filesystem::temp_directory_path() / "tw_check_bench_files.txt";
  {
    std::ofstream out(list);
    for (const auto& p : corpus().paths) out << p << "\n";
  }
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
  std::string script_path = std::filesystem::temp_directory_path() / "tw_check_bench.py";
  {
    std::ofstream out(script_path);
    out << script;
  }
  std::string answer = run(py + " " + script_path + " " + list);
  return answer.empty() ? 0 : std::atof(answer.c_str());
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
    double t0 = cpu_seconds();
    refused = 0;
    for (const auto& text : c.texts) {
      Parsed parsed = parse_version(text, 0);
      CompileError err;
      if (!parsed.ok() || !compile::check(parsed.module.body, 0, err)) ++refused;
    }
    ours = cpu_seconds() - t0;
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

}  // namespace
}  // namespace tw::parse
