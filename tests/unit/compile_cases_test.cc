// Compile-time verdicts and symbol tables against CPython's, case by case.
//
// tests/data/compile_cases.txt (written by gen_compile_cases.py from CPython
// 3.12.1, 3.13.0 and 3.14) holds small modules that reach every message of
// the compile-time checks, the version differences between them, the static
// nesting limits and the scope rules, each with each version's compile()
// verdict and symtable() answer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/compile.h"
#include "parser/lib.h"
#include "parser/symtable.h"

namespace tw::parse {
namespace {

struct Case {
  std::string name;
  std::string source;
  std::string check[3];
  std::string table[3];
};

std::vector<Case> load_cases() {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/data/compile_cases.txt");
  std::vector<Case> cases;
  std::string line;
  int version = -1;
  int field = 0;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0 && cases.empty()) continue;
    if (line.rfind("=== ", 0) == 0) {
      cases.emplace_back();
      cases.back().name = line.substr(4);
      version = -1;
      continue;
    }
    if (line.rfind("--- ", 0) == 0) {
      version = std::stoi(line.substr(4)) - 12;
      field = 0;
      continue;
    }
    if (cases.empty()) continue;
    Case& c = cases.back();
    if (version < 0) {
      c.source += line + "\n";
    } else if (field++ == 0) {
      c.check[version] = line;
    } else {
      c.table[version] = line;
    }
  }
  return cases;
}

std::string error_text(const CompileError& e) {
  if (e.line == 0 && e.column == 0) return "error: RecursionError: " + e.message;
  return "error: " + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

// The answers of `twfront check` and `twfront symtable` for one module.
std::pair<std::string, std::string> answers(const std::string& source, uint8_t version) {
  Parsed parsed = parse_version(source, version);
  if (!parsed.ok()) {
    SyntaxErrorTuple t = syntax_error_tuple(source, *parsed.error);
    std::string e = "error: " + std::to_string(t.line) + ":" + std::to_string(t.column) + ": " + t.message;
    return {e, e};
  }
  CompileError err;
  std::string check = compile::check(parsed.module.body, version, err) ? "ok" : error_text(err);
  SymbolTable table;
  CompileError terr;
  std::string json = compile::symbol_table(parsed.module.body, version, table, terr)
                         ? symtable_json(table, version)
                         : error_text(terr);
  return {check, json};
}

TEST(CompileCases, MatchCPython) {
  std::vector<Case> cases = load_cases();
  ASSERT_GT(cases.size(), 100u);
  for (const Case& c : cases) {
    for (uint8_t v = 0; v < 3; ++v) {
      auto [check, json] = answers(c.source, v);
      EXPECT_EQ(check, c.check[v]) << c.name << " under 3." << 12 + v << ":\n" << c.source;
      EXPECT_EQ(json, c.table[v]) << c.name << " under 3." << 12 + v << ":\n" << c.source;
    }
  }
}

}  // namespace
}  // namespace tw::parse
