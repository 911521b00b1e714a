// The whole front end (tokenize, parse, every compile-time check) on wide
// statements: one call, definition, pattern or import with n names. CPython
// looks for repeats among keyword arguments and class-pattern attributes by
// comparing every pair; the front end must stay linear in n on each of these
// shapes, so the time per name should not grow from 1,000 to 100,000 names.
#include <benchmark/benchmark.h>

#include <string>

#include "front/grammar/lib.h"
#include "front/symtable/compile.h"

namespace tw::parse {
namespace {

// `head` + the n items `item(i)` joined by ", " + `tail`.
template <typename Item>
std::string wide(const char* head, int64_t n, Item&& item, const char* tail) {
  std::string s = head;
  for (int64_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += item(std::to_string(i));
  }
  return s + tail;
}

void run(benchmark::State& state, const std::string& src) {
  for (auto _ : state) {
    Parsed parsed = parse_version(src, 1);
    CompileError err;
    bool ok = parsed.ok() && compile::check(parsed.module.body, 1, err);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WideCallKeywords(benchmark::State& state) {
  run(state, wide("r = f(", state.range(0), [](const std::string& i) { return "k" + i + "=v" + i; }, ")\n"));
}
void BM_WideClassKeywords(benchmark::State& state) {
  run(state, wide("class C(", state.range(0), [](const std::string& i) { return "k" + i + "=v" + i; }, "): pass\n"));
}
void BM_WideParameters(benchmark::State& state) {
  run(state, wide("def f(", state.range(0), [](const std::string& i) { return "a" + i; }, "): pass\n"));
}
void BM_WidePrivateTypeParameters(benchmark::State& state) {
  run(state, wide("class C:\n  class D[", state.range(0), [](const std::string& i) { return "__T" + i; },
                  "]: pass\n"));
}
void BM_WideClassPattern(benchmark::State& state) {
  run(state, wide("match x:\n  case C(", state.range(0), [](const std::string& i) { return "a" + i + "=b" + i; },
                  "): pass\n"));
}
void BM_WideMappingPatternNumbers(benchmark::State& state) {
  run(state, wide("match x:\n  case {", state.range(0),
                  [](const std::string& i) { return i + ": a" + i + ", -" + i + ".5: b" + i; }, "}: pass\n"));
}
void BM_WideMappingPatternStrings(benchmark::State& state) {
  run(state, wide("match x:\n  case {", state.range(0), [](const std::string& i) { return "'k" + i + "': 1"; },
                  "}: pass\n"));
}
void BM_WideOrPatternCaptures(benchmark::State& state) {
  int64_t n = state.range(0);
  std::string alt = wide("[", n, [](const std::string& i) { return "a" + i; }, "]");
  run(state, "match x:\n  case " + alt + " | " + alt + ": pass\n");
}
void BM_WideImport(benchmark::State& state) {
  run(state, wide("from m import ", state.range(0), [](const std::string& i) { return "n" + i + " as m" + i; }, "\n"));
}
void BM_WideGlobal(benchmark::State& state) {
  run(state, wide("def f():\n  global ", state.range(0), [](const std::string& i) { return "g" + i; }, "\n"));
}

#define TW_WIDE(name) BENCHMARK(name)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
TW_WIDE(BM_WideCallKeywords);
TW_WIDE(BM_WideClassKeywords);
TW_WIDE(BM_WideParameters);
TW_WIDE(BM_WidePrivateTypeParameters);
TW_WIDE(BM_WideClassPattern);
TW_WIDE(BM_WideMappingPatternNumbers);
TW_WIDE(BM_WideMappingPatternStrings);
TW_WIDE(BM_WideOrPatternCaptures);
TW_WIDE(BM_WideImport);
TW_WIDE(BM_WideGlobal);

}  // namespace
}  // namespace tw::parse
