// The binding counters.
//
// ModuleCounter sees only what binds at module level: it stops at function
// and class bodies and at lambdas, and hands comprehensions to WalrusCounter,
// since only an assignment expression escapes a comprehension's own scope.
// GlobalCounter looks for `global` statements everywhere statements nest.
#include "engine/base/bindings_count.h"

#include "engine/base/walk.h"
#include "front/base/stack_limit.h"

namespace tw::engine::bindings_count {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

void add(Counts& counts, std::string_view name, uint64_t amount) { counts[name] += amount; }

// Definitions and imports add their own name and stop there, so nothing bound inside a function or
// class body counts. Every other statement is walked for store-context names. check_stack guards
// the recursion, which deepens once per level of nesting.
void ModuleCounter::visit_stmt(const Stmt& s) {
  parse::check_stack("binding count");
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
      add(counts, s.function_def.name, 1);
      break;
    case StmtKind::ClassDef:
      add(counts, s.class_def.name, 1);
      break;
    case StmtKind::Import:
      for (const parse::Alias& a : s.import_.names) add(counts, walk::alias_binding(a), 1);
      break;
    case StmtKind::ImportFrom:
      for (const parse::Alias& a : s.import_from.names) add(counts, walk::alias_binding(a), 1);
      break;
    default:
      parse::walk_stmt(*this, s);
      break;
  }
}

void ModuleCounter::visit_excepthandler(const parse::ExceptHandler& h) {
  // The handler's name binds nothing that counts.
  if (h.type) visit_expr(*h.type);
  for (const Stmt* s : h.body) visit_stmt(*s);
}

void ModuleCounter::visit_pattern(const parse::Pattern& p) { parse::walk_pattern(*this, p); }

// A lambda is not entered at all. A comprehension counts only its walrus targets, not its loop
// variables. A store-context Name adds 1 each time, so `x = 1` followed by `x = 2` leaves `x` at
// 2, which is not a constant.
void ModuleCounter::visit_expr(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Lambda:
      break;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::DictComp:
    case ExprKind::GeneratorExp: {
      WalrusCounter w(counts);
      w.visit_expr(e);
      break;
    }
    case ExprKind::Name:
      if (e.name.ctx == parse::ExprContext::Store) add(counts, e.name.id, 1);
      break;
    default:
      parse::walk_expr(*this, e);
      break;
  }
}

void WalrusCounter::visit_expr(const Expr& e) {
  // Only a plain name target counts. The walk goes on through nested comprehensions, so a walrus
  // at any depth adds 1.
  if (e.kind == ExprKind::NamedExpr && e.named_expr.target->kind == ExprKind::Name)
    add(counts, e.named_expr.target->name.id, 1);
  parse::walk_expr(*this, e);
}

void GlobalCounter::visit_stmt(const Stmt& s) {
  parse::check_stack("global count");
  auto body = [&](parse::Span<Stmt*> stmts) {
    for (const Stmt* b : stmts) visit_stmt(*b);
  };
  switch (s.kind) {
    case StmtKind::Global:
      // Adding 2 keeps a name named in a `global` statement from ever having a count of exactly 1:
      // one module-level binding plus one `global` gives 3.
      for (const parse::Ident& n : s.global.names) add(counts, n, 2);
      break;
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
      body(s.function_def.body);
      break;
    case StmtKind::ClassDef:
      body(s.class_def.body);
      break;
    default:
      // for_each_block hands each nested statement block of a compound statement to `body`.
      // Expressions are never entered, so a `global` can only be found in statements.
      walk::for_each_block(s, body);
      break;
  }
}

// Both passes add into the same map, so the order of the two passes does not change any final
// count.
Counts count_module(parse::Span<Stmt*> body) {
  Counts counts;
  ModuleCounter module(counts);
  for (const Stmt* s : body) module.visit_stmt(*s);
  GlobalCounter globals(counts);
  for (const Stmt* s : body) globals.visit_stmt(*s);
  return counts;
}

}  // namespace tw::engine::bindings_count
