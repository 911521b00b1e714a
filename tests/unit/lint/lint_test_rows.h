// Shared helpers of the lint tests: the row of a case table, and lint_lines,
// which lints a text and gives its rows as "line:col CODE message" lines, or
// the single line "None" when the text does not compile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/lint/lint.h"

namespace tw::engine::testing {

// One row of a case table: a source text and the lines it should give.
struct LintCase {
  const char* source;
  std::vector<std::string> expected;
};

inline std::vector<std::string> lint_lines(std::string_view text, std::vector<std::string> select,
                                           std::string_view path = "mod.py", uint8_t version = 0,
                                           std::vector<std::string> ignore = {}) {
  auto rows = lint_snapshot(path, text, lint_settings(std::move(select), std::move(ignore)), version);
  if (!rows) return {"None"};
  std::vector<std::string> out;
  for (const Row& r : *rows)
    out.push_back(std::to_string(r.line) + ":" + std::to_string(r.column) + " " + r.code + " " + r.message);
  return out;
}

}  // namespace tw::engine::testing
