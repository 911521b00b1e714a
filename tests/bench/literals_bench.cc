// Literal decoding on the parser's hot paths: identifiers (nearly always
// ASCII), short string bodies and everyday numbers.
#include <benchmark/benchmark.h>

#include <string>

#include "front/base/arena.h"
#include "front/literals/literals.h"
#include "front/literals/strings.h"
#include "front/unicode/nfkc.h"

namespace tw::parse {
namespace {

void BM_NfkcAscii(benchmark::State& state) {
  std::string scratch;
  std::string_view names[] = {"self", "x", "configured_minor_version", "__init__", "read_all_lines_from"};
  for (auto _ : state)
    for (auto n : names) benchmark::DoNotOptimize(nfkc(n, scratch));
}
BENCHMARK(BM_NfkcAscii);

void BM_NfkcNonAscii(benchmark::State& state) {
  std::string scratch;
  std::string_view names[] = {"caf\xC3\xA9", "\xEF\xAC\x81le", "\xED\x95\x9C\xEA\xB8\x80", "x\xC2\xB2"};
  for (auto _ : state)
    for (auto n : names) benchmark::DoNotOptimize(nfkc(n, scratch));
}
BENCHMARK(BM_NfkcNonAscii);

void BM_DecodeStr(benchmark::State& state) {
  std::u32string out;
  std::string error;
  std::string_view bodies[] = {"hello world", "line\\n\\tindented", "caf\xC3\xA9 \\x41\\u00e9",
                               "a longer message that has no escapes at all in it"};
  for (auto _ : state)
    for (auto b : bodies) benchmark::DoNotOptimize(decode_str_version(b, false, 0, out, error));
}
BENCHMARK(BM_DecodeStr);

void BM_Number(benchmark::State& state) {
  std::string error;
  std::string_view texts[] = {"0", "1", "42", "1_000_000", "0xFF", "3.14", "1e-5", "2j"};
  for (auto _ : state) {
    Arena arena;
    for (auto t : texts) benchmark::DoNotOptimize(number(t, arena, error));
  }
}
BENCHMARK(BM_Number);

// A 100,000-digit hexadecimal literal: its decimal text must cost well under
// a second (CPython puts no digit limit on non-decimal literals).
void BM_HugeHexLiteral(benchmark::State& state) {
  std::string text = "0x" + std::string(100000, 'f');
  std::string error;
  for (auto _ : state) {
    Arena arena;
    benchmark::DoNotOptimize(number(text, arena, error));
  }
}
BENCHMARK(BM_HugeHexLiteral)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::parse
