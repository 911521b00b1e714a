// Compile-time verdicts and symbol tables against CPython's, case by case.
//
// tests/data/compile_cases.txt (written by gen_compile_cases.py from CPython
// 3.12.1, 3.13.0 and 3.14) holds small modules that reach every message of
// the compile-time checks, the version differences between them, the static
// nesting limits and the scope rules, each with each version's compile()
// verdict and symtable() answer.
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/grammar/lib.h"
#include "front/symtable/compile.h"
#include "front/symtable/symtable.h"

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
  if (!e.located) return "error: -1:0: " + e.message;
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

// Differences from the oracle that are kept on purpose.
struct Known {
  const char* source_start;
  uint8_t version;
};
const Known kKnown[] = {
    // 3.12 keeps a generic class's name as the private name after the class
    // (a CPython 3.12 bug, never fixed there): it records `_C__x`.
    {"class C[T]:\n  pass\n__x = 1\n", 0},
    // 3.12.1 fails with a SystemError on `__class__` read in a comprehension
    // inlined into a class body; later 3.12 releases treat it as global
    // there, as 3.13 does.
    {"def f():\n  class C:\n    def g(self):\n      return __class__\n    x = [__class__", 0},
    {"class C:\n  x = [__class__ for _ in y]", 0},
    // 3.12.1 refuses a self-documenting field inside a format specifier
    // ("ValueError: field 'value' is required for Constant"); later 3.12
    // releases accept it.
    {"x = f'{x:{", 0},
    // 3.13.0 accepts `__classdict__` as a type parameter; later releases
    // (and 3.14) refuse it.
    {"class C[__classdict__]", 1},
    // 3.14 bounds the compiler by the machine stack; the front end keeps
    // 3.13's limit of 9,998 nested levels.
    {"x = a+a+a", 2},
};

bool is_known(const Case& c, uint8_t v) {
  for (const Known& k : kKnown) {
    if (k.version != v || c.source.rfind(k.source_start, 0) != 0) continue;
    // Of the `+` chains only the one past 3.13's limit differs under 3.14.
    if (std::string_view(k.source_start) == "x = a+a+a" && c.source.size() < 20000) continue;
    return true;
  }
  return false;
}

// Deep cases need the 64 MiB stack the analysis threads have.
template <typename F>
void on_big_stack(F&& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{64} << 20);
  pthread_t t;
  auto run = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &f), 0);
  pthread_join(t, nullptr);
}

TEST(CompileCases, MatchCPython) {
  std::vector<Case> cases = load_cases();
  ASSERT_GT(cases.size(), 100u);
  on_big_stack([&] {
    for (const Case& c : cases) {
      for (uint8_t v = 0; v < 3; ++v) {
        if (is_known(c, v)) continue;
        auto [check, json] = answers(c.source, v);
        EXPECT_EQ(check, c.check[v]) << c.name << " under 3." << 12 + v << ":\n" << c.source;
        EXPECT_EQ(json, c.table[v]) << c.name << " under 3." << 12 + v << ":\n" << c.source;
      }
    }
  });
}

// Inputs far deeper than CPython's compiler allows are refused like CPython
// refuses them (a RecursionError, here an error without position), never by
// overflowing the stack.
TEST(CompileCases, DeepInputsAreRefused) {
  const std::string shapes[] = {
      [] {
        std::string s = "x = a";
        for (int i = 0; i < 100000; ++i) s += "+a";
        return s + "\n";
      }(),
      [] {
        std::string s = "def f():\n  return a";
        for (int i = 0; i < 100000; ++i) s += ".b";
        return s + "\n";
      }(),
      [] {
        std::string s = "a";
        for (int i = 0; i < 100000; ++i) s += "()";
        return s + "\n";
      }(),
  };
  on_big_stack([&] {
    for (const std::string& src : shapes) {
      for (uint8_t v = 0; v < 3; ++v) {
        Parsed parsed = parse_version(src, v);
        if (!parsed.ok()) continue;  // the parser's own limit came first
        CompileError err;
        EXPECT_FALSE(compile::check(parsed.module.body, v, err)) << src.substr(0, 20);
        EXPECT_EQ(err.message, "maximum recursion depth exceeded during compilation");
        EXPECT_EQ(err.line, 0u);
        SymbolTable table;
        EXPECT_FALSE(compile::symbol_table(parsed.module.body, v, table, err));
      }
    }
  });
}

// CPython compiles every `finally` body twice, so finally blocks nested in
// finally blocks cost it 2^n walks; the answer must still come at once.
// CPython reaches the limit first in the second walk of the innermost level
// (line 119, as CPython 3.12 reports for the same shape with 24 levels at
// its line 71).
TEST(CompileCases, NestedFinallyBodiesStayLinear) {
  std::string src = "def f():\n";
  std::string tail;
  for (int i = 0; i < 40; ++i) {
    std::string ind(static_cast<size_t>(i) + 1, ' ');
    src += ind + "try:\n" + ind + " pass\n" + ind + "finally:\n";
  }
  src += std::string(41, ' ') + "pass\n";
  for (uint8_t v = 0; v < 3; ++v) {
    Parsed parsed = parse_version(src, v);
    ASSERT_TRUE(parsed.ok());
    CompileError err;
    EXPECT_FALSE(compile::check(parsed.module.body, v, err));
    EXPECT_EQ(err.message, "too many statically nested blocks");
    EXPECT_EQ(err.line, 119u);
    EXPECT_EQ(err.column, 41u);
  }
}

}  // namespace
}  // namespace tw::parse
