// Shared helpers of the style-check tests: settings records, a compact text
// form of rows ("line:col CODE message") so that a case's expectation reads
// like the output a user sees, and the case tables of the per-rule tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/settings.h"
#include "engine/base/source.h"
#include "engine/style/lib.h"
#include "front/grammar/lib.h"
#include "front/lexer/version.h"
#include "front/symtable/compile.h"

namespace tw::engine::testing {

// The host's default configuration with `select` narrowed to the given
// prefixes (every TW code by default).
inline Settings settings_for(std::vector<std::string> select = {"TW"}, bool strict = false) {
  Settings s;
  s.profile = strict ? "strict" : "standard";
  s.select = std::move(select);
  s.line_length = 79;
  s.function_preferred_lines = 40;
  s.function_max_lines = 50;
  s.main_max_lines = 100;
  return s;
}

inline std::string format_row(const Row& r) {
  return std::to_string(r.line) + ":" + std::to_string(r.column) + " " + r.code + " " + r.message;
}

// The rows of `source` analysed with `settings`, as text; an unparsed file
// gives the single entry "unparsed: <message>".
inline std::vector<std::string> rows_of(std::string_view source, const Settings& settings) {
  Analysis a = analyze("m.py", source, settings);
  if (const Unparsed* u = a.refusal()) return {"unparsed: " + u->message};
  std::vector<std::string> out;
  for (const Row& r : *a.rows()) out.push_back(format_row(r));
  return out;
}

// Only the rows of the codes that begin with `code`.
inline std::vector<std::string> rows_of(std::string_view source, std::string code,
                                        bool strict = false) {
  return rows_of(source, settings_for({std::move(code)}, strict));
}

// One row of a rule's case table: a label for failures, a module, and the
// rows it should give.
struct StyleCase {
  const char* name;
  std::string source;
  std::vector<std::string> expected;
};

// Checks every case against the rows of the codes that begin with `code`.
inline void run_cases(const std::vector<StyleCase>& cases, const std::string& code, bool strict = false) {
  for (const StyleCase& c : cases) EXPECT_EQ(rows_of(c.source, code, strict), c.expected) << c.name;
}

// The front end alone (decode, parse, compile checks), so that a timing can
// separate the style analysis from the parsing it builds on.
inline void front_end(std::string_view raw) {
  DecodedSource decoded = decode_source(raw);
  if (!decoded) return;
  parse::ParsedWithComments parsed = parse::parse_with_comments(*decoded);
  if (!parsed.ok()) return;
  parse::CompileError error;
  (void)parse::compile::check(parsed.module.body, lex::configured_version(), error);
}

}  // namespace tw::engine::testing
