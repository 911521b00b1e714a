// Small reads of syntax-tree leaves shared by the style checks, the binding
// collector and the lexical audit, the generic expression search, and the
// blocks a compound statement nests in its own scope.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "front/tree/ast.h"
#include "front/tree/visitor.h"

namespace tw::engine::walk {

// Whether `expr` is a str constant spelling exactly `text` (UTF-8); a lone
// surrogate never equals a character.
bool is_str_constant(const parse::Expr& expr, std::string_view text);
// The UTF-8 text of a str constant (lone surrogates become U+FFFD); none for
// any other expression.
std::optional<std::string> str_constant(const parse::Expr& expr);
// The name an import alias binds: its asname, else its name up to the first dot.
std::string_view alias_binding(const parse::Alias& alias);

namespace walk_detail {
template <typename Pred>
struct AnyExpr : parse::Visitor<AnyExpr<Pred>> {
  Pred& pred;
  bool found = false;
  explicit AnyExpr(Pred& p) : pred(p) {}
  void visit_expr(const parse::Expr& e) {
    if (found) return;
    if (pred(e)) {
      found = true;
      return;
    }
    parse::walk_expr(*this, e);
  }
  // Patterns and statements never occur inside expressions; nothing else to stop.
};
}  // namespace walk_detail

// Whether `pred` holds for `expr` or any expression nested in it, in
// pre-order (lambda defaults, annotations and bodies, comprehension parts,
// dict keys, f-string fields and slice bounds included); stops at the first.
template <typename Pred>
bool any_expr(const parse::Expr& expr, Pred&& pred) {
  walk_detail::AnyExpr<std::remove_reference_t<Pred>> v(pred);
  v.visit_expr(expr);
  return v.found;
}

// Calls `f` with each statement block that `s` nests without opening a new
// scope: the bodies and else blocks of for, while and if, the body of with,
// the match cases, and every block of a try. Function and class bodies are left to the
// caller, since whether they count depends on the question asked.
template <typename F>
void for_each_block(const parse::Stmt& s, F&& f) {
  using parse::StmtKind;
  switch (s.kind) {
    case StmtKind::For:
    case StmtKind::AsyncFor:
      f(s.for_.body);
      f(s.for_.orelse);
      break;
    case StmtKind::While:
      f(s.while_.body);
      f(s.while_.orelse);
      break;
    case StmtKind::If:
      f(s.if_.body);
      f(s.if_.orelse);
      break;
    case StmtKind::With:
    case StmtKind::AsyncWith:
      f(s.with.body);
      break;
    case StmtKind::Match:
      for (const parse::MatchCase& c : s.match.cases) f(c.body);
      break;
    case StmtKind::Try:
    case StmtKind::TryStar:
      f(s.try_.body);
      for (const parse::ExceptHandler& h : s.try_.handlers) f(h.body);
      f(s.try_.orelse);
      f(s.try_.finalbody);
      break;
    default:
      break;
  }
}

}  // namespace tw::engine::walk
