// libFuzzer target: the lint pipeline on any bytes, every grammar version,
// every code selected (and, by the first byte, some narrower selections so
// that the token-less path runs too, and the syntax checks without the scope
// codes, which run the scope checker only where a string may name a type).
// Nothing may crash, hang, overflow the stack or throw; rows must come out
// ordered without repeats, at positions inside the file; an undecodable file
// gives exactly its one TW002 row. F541 alone, whose shortcut skips the
// scope checker where no string could hold an f-string, must give exactly
// the F541 rows of every code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/base/analysis_thread.h"
#include "engine/lint/lint.h"

namespace {

const tw::engine::Settings& settings_for(uint8_t pick) {
  static const tw::engine::Settings all = tw::engine::lint_settings({""}, {});
  static const tw::engine::Settings no_tokens = tw::engine::lint_settings({""}, {"E70", "F541"});
  static const tw::engine::Settings e721 = tw::engine::lint_settings({"E721", "TK2"}, {});
  static const tw::engine::Settings syntax = tw::engine::lint_settings({"F5", "F6", "F7", "F9"}, {});
  static const tw::engine::Settings f541 = tw::engine::lint_settings({"F541"}, {});
  switch (pick % 5) {
    case 1:
      return no_tokens;
    case 2:
      return e721;
    case 3:
      return syntax;
    case 4:
      return f541;
    default:
      return all;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  const tw::engine::Settings& settings = settings_for(size ? data[0] : 0);
  size_t lines = 1;
  for (char c : raw) lines += c == '\n' || c == '\r';
  for (uint8_t version = 0; version < 3; ++version) {
    // On an analysis thread, as in production: 64 MiB of stack.
    auto rows = tw::engine::run_on_analysis_thread(
        [&] { return tw::engine::lint_snapshot("pkg/__init__.py", raw, settings, version); });
    if (!rows) continue;
    for (size_t i = 0; i < rows->size(); ++i) {
      const tw::engine::Row& r = (*rows)[i];
      if (r.line == 0 || r.column == 0 || r.line > lines) std::abort();
      if (r.code == "TW002" && rows->size() != 1) std::abort();
      if (i > 0) {
        const tw::engine::Row& p = (*rows)[i - 1];
        auto key = [](const tw::engine::Row& x) { return std::tie(x.line, x.column, x.code, x.message); };
        if (!(key(p) < key(r))) std::abort();
      }
    }
    if (&settings == &settings_for(4)) {
      auto every = tw::engine::run_on_analysis_thread(
          [&] { return tw::engine::lint_snapshot("pkg/__init__.py", raw, settings_for(0), version); });
      if (!every) std::abort();
      std::vector<tw::engine::Row> alone;
      for (const tw::engine::Row& r : *every)
        if (r.code == "F541" || r.code == "TW002") alone.push_back(r);
      auto same = [](const tw::engine::Row& a, const tw::engine::Row& b) {
        return a.line == b.line && a.column == b.column && a.code == b.code && a.message == b.message;
      };
      if (!std::equal(alone.begin(), alone.end(), rows->begin(), rows->end(), same)) std::abort();
    }
  }
  return 0;
}
