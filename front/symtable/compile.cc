// Compile-time checks: the future-import pass and the driver. The walk that
// reproduces the syntax errors of CPython's code generator is declared in
// compile_codegen.h.
#include "front/symtable/compile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "front/symtable/compile_codegen.h"

namespace tw::parse {
// Declared here so that run_codegen can give the code generator its recursion limit for the
// grammar version index.
uint32_t compile_recursion_limit(uint8_t version);
}

namespace tw::parse::compile {
namespace {

// A docstring is an expression statement whose value is a string constant; the future-import scans
// below skip one at the head of the body, so `"doc"` followed by `from __future__ import
// annotations` still counts as leading.
bool is_docstring(const Stmt& s) {
  return s.kind == StmtKind::Expr && s.expr.value->kind == ExprKind::Constant &&
         s.expr.value->constant.value.kind == ConstantKind::Str;
}

// The only feature names a future import may list; any other name fails with "future feature X is
// not defined", except `braces`, which check_future refuses first with "not a chance".
constexpr const char* kFutureFeatures[] = {"nested_scopes", "generators",     "division",
                                           "absolute_import", "with_statement", "print_function",
                                           "unicode_literals", "barry_as_FLUFL", "generator_stop",
                                           "annotations"};

}  // namespace

bool set_error(CompileError& error, std::string message, const Loc& loc) {
  error.message = std::move(message);
  error.line = loc.line;
  // Tree columns are 0-based and the messages want 1-based ones, so col 4 is reported as column 5.
  error.column = loc.col + 1;
  error.located = true;
  // Always false, so that callers can write `return set_error(...)`.
  return false;
}

// From 3.13 on a relative import of a module named __future__ ("from
// .__future__ import x") is an ordinary import; 3.12 does not look at the
// level.
bool is_future(const Stmt& s, uint8_t version) {
  return s.kind == StmtKind::ImportFrom && s.import_from.module && s.import_from.module == "__future__" &&
         (version == 0 || s.import_from.level == 0);
}

// ---------------------------------------------------------------------------
// Entry points

bool check_future(Span<Stmt*> body, uint8_t version, uint32_t& future_line, CompileError& error) {
  future_line = 0;
  size_t i = 0;
  if (!body.empty() && is_docstring(*body[0])) i = 1;
  for (; i < body.size(); ++i) {
    const Stmt& s = *body[i];
    if (!is_future(s, version)) break;
    for (const Alias& a : s.import_from.names) {
      std::string_view n = a.name.as_str();
      // Under 3.14 the error points at the offending alias; earlier versions point at the whole
      // statement.
      const Loc& at = version == 2 ? a.loc : s.loc;
      if (n == "braces") return set_error(error, "not a chance", at);
      bool known = false;
      for (const char* f : kFutureFeatures) known |= n == f;
      if (!known) return set_error(error, "future feature " + std::string(n) + " is not defined", at);
    }
    future_line = s.loc.line;
  }
  return true;
}

bool future_annotations(Span<Stmt*> body, uint8_t version) {
  size_t i = 0;
  if (!body.empty() && is_docstring(*body[0])) i = 1;
  bool found = false;
  for (; i < body.size(); ++i) {
    const Stmt& s = *body[i];
    if (!is_future(s, version)) break;
    // The name may appear in any statement of the leading run, not only the first.
    for (const Alias& a : s.import_from.names) found |= a.name == "annotations";
  }
  return found;
}

bool has_directives(const SymbolTable& table) {
  for (const Table& t : table.tables)
    if (!t.directives.empty()) return true;
  return false;
}

namespace {

// The position of the last leading future import (the compiler compares
// later future imports with it by line and column).
bool last_future(Span<Stmt*> body, uint8_t version, Loc& at) {
  size_t i = 0;
  bool have = false;
  if (!body.empty() && is_docstring(*body[0])) i = 1;
  for (; i < body.size(); ++i) {
    if (!is_future(*body[i], version)) break;
    // `at` is written only when a future import is found; the result says whether it holds one.
    at = body[i]->loc;
    have = true;
  }
  return have;
}

}  // namespace

namespace {

bool run_codegen(Span<Stmt*> body, const SymbolTable* table, uint8_t version, CompileError& error) {
  Codegen g;
  g.err = &error;
  g.version = version;
  g.future_annotations = future_annotations(body, version);
  Loc at;
  g.have_future = last_future(body, version, at);
  g.future_line = at.line;
  g.future_col = at.col;
  g.limit = compile_recursion_limit(version);
  if (table) {
    g.have_table = true;
    for (const Table& t : table->tables) {
      if (!t.def_node) continue;
      // An `async def` containing `yield` sets both bits; a plain generator or a coroutine sets
      // only kGeneratorOrCoroutine.
      uint8_t flags = (t.coroutine && t.generator ? Codegen::kAsyncGenerator : 0) |
                      (t.coroutine || t.generator ? Codegen::kGeneratorOrCoroutine : 0);
      g.def_flags.emplace_back(reinterpret_cast<uintptr_t>(t.def_node), flags);
    }
    // def_flags is sorted by node address.
    std::sort(g.def_flags.begin(), g.def_flags.end());
  }
  // The walk begins inside a module frame, so statements at the top level are judged as module
  // code.
  Frame module;
  module.kind = FrameKind::Module;
  g.frames.push_back(std::move(module));
  return g.statements(body);
}

}  // namespace

bool check_statements(Span<Stmt*> body, uint8_t version, CompileError& error) {
  return run_codegen(body, nullptr, version, error);
}

bool check_statements(Span<Stmt*> body, const SymbolTable& table, uint8_t version, CompileError& error) {
  return run_codegen(body, &table, version, error);
}

bool symbol_table(Span<Stmt*> body, uint8_t version, SymbolTable& table, CompileError& error) {
  uint32_t future_line = 0;
  if (!check_future(body, version, future_line, error)) return false;
  if (!visit_module(body, future_annotations(body, version), version, table, error)) return false;
  return analyze_tables(table, version, error);
}

bool check(Span<Stmt*> body, uint8_t version, CompileError& error) {
  uint32_t future_line = 0;
  if (!check_future(body, version, future_line, error)) return false;
  bool fa = future_annotations(body, version);
  SymbolTable table;
  if (!visit_module(body, fa, version, table, error)) return false;
  // Scope analysis runs only when some block has `global` or `nonlocal`, and the code generator
  // checks run only after it succeeds; symbol_table, by contrast, always analyses.
  bool ok = (!has_directives(table) || analyze_tables(table, version, error)) &&
            check_statements(body, table, version, error);
  // The table is recycled whether the checks passed or failed.
  recycle(std::move(table));
  return ok;
}

}  // namespace tw::parse::compile
