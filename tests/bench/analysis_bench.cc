// The style analysis over the 3.12 standard library on one thread, beside
// the front end it builds on, so that the style analysis's own share shows:
// BM_AnalysisFrontEnd decodes, parses with comments and runs the compile
// checks; BM_AnalyzeStdlib runs the whole `analyze` (every TW code, strict
// profile, so no rule family is skipped) and reports, from the same
// iterations (its wall time covers both passes), the front end's and the
// whole analysis's CPU seconds and the style share (whole over front end,
// minus one). Skips when the standard library is not found (set TW_STDLIB,
// or have pyenv's 3.12.1).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/base/settings.h"
#include "engine/base/source.h"
#include "engine/style/lib.h"
#include "front/grammar/lib.h"
#include "front/symtable/compile.h"
#include "tests/bench/stdlib_corpus.h"

namespace tw::engine {
namespace {

using bench::thread_cpu_seconds;

Settings strict_settings() {
  Settings s;
  s.profile = "strict";
  s.select = {"TW"};
  s.line_length = 79;
  s.function_preferred_lines = 40;
  s.function_max_lines = 50;
  s.main_max_lines = 100;
  return s;
}

// What `analyze` does before the style checks; false when refused.
bool front_end(std::string_view raw) {
  DecodedSource decoded = decode_source(raw);
  if (!decoded) return false;
  parse::ParsedWithComments parsed = parse::parse_with_comments(*decoded);
  if (!parsed.ok()) return false;
  parse::CompileError error;
  return parse::compile::check(parsed.module.body, 0, error);
}

double front_end_pass(const bench::StdlibCorpus& c) {
  double t0 = thread_cpu_seconds();
  for (const auto& text : c.texts) benchmark::DoNotOptimize(front_end(text));
  return thread_cpu_seconds() - t0;
}

void BM_AnalysisFrontEnd(benchmark::State& state) {
  const auto& c = bench::stdlib_corpus();
  if (c.texts.empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  for (auto _ : state) front_end_pass(c);
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_AnalysisFrontEnd)->Unit(benchmark::kMillisecond);

void BM_AnalyzeStdlib(benchmark::State& state) {
  const auto& c = bench::stdlib_corpus();
  if (c.texts.empty()) {
    state.SkipWithError("3.12 standard library not found");
    return;
  }
  const Settings settings = strict_settings();
  double front = 0, whole = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    front += front_end_pass(c);
    double t0 = thread_cpu_seconds();
    rows = 0;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      Analysis a = analyze(c.paths[i], c.texts[i], settings);
      if (const Rows* r = a.rows()) rows += static_cast<int64_t>(r->size());
    }
    whole += thread_cpu_seconds() - t0;
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  const double n = static_cast<double>(state.iterations());
  state.counters["front_s"] = front / n;
  state.counters["whole_s"] = whole / n;
  state.counters["style_share"] = front > 0 ? whole / front - 1 : 0;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_AnalyzeStdlib)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::engine
