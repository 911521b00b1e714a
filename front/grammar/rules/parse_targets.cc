// Assignment and deletion targets.
//
// Targets are parsed as expressions and judged afterwards: `invalid_target`
// finds the first node that cannot take the context (CPython's
// _PyPegen_get_invalid_target), `set_context` reports it or marks the target
// path Store or Del, and `expr_name` gives the description CPython quotes.
#include <string>

#include "front/grammar/parser.h"

namespace tw::parse {

// Gives the description that target_error puts after "cannot assign to " or "cannot delete ".
// Constants are split by their value, so `None = 1` names None and `1 = x` names a literal. Kinds
// not listed fall through to "expression" at the end.
const char* Parser::expr_name(const Expr* e) {
  switch (e->kind) {
    case ExprKind::BoolOp:
    case ExprKind::BinOp:
    case ExprKind::UnaryOp:
    case ExprKind::Slice:
      return "expression";
    case ExprKind::NamedExpr: return "named expression";
    case ExprKind::Lambda: return "lambda";
    case ExprKind::IfExp: return "conditional expression";
    case ExprKind::Dict: return "dict literal";
    case ExprKind::Set: return "set display";
    case ExprKind::ListComp: return "list comprehension";
    case ExprKind::SetComp: return "set comprehension";
    case ExprKind::DictComp: return "dict comprehension";
    case ExprKind::GeneratorExp: return "generator expression";
    case ExprKind::Await: return "await expression";
    case ExprKind::Yield:
    case ExprKind::YieldFrom:
      return "yield expression";
    case ExprKind::Compare: return "comparison";
    case ExprKind::Call: return "function call";
    case ExprKind::FormattedValue:
    case ExprKind::JoinedStr:
      return "f-string expression";
    case ExprKind::Interpolation:
    case ExprKind::TemplateStr:
      return "t-string expression";
    case ExprKind::Constant:
      switch (e->constant.value.kind) {
        case ConstantKind::None: return "None";
        case ConstantKind::True: return "True";
        case ConstantKind::False: return "False";
        case ConstantKind::Ellipsis: return "ellipsis";
        default: return "literal";
      }
    case ExprKind::Attribute: return "attribute";
    case ExprKind::Subscript: return "subscript";
    case ExprKind::Starred: return "starred";
    case ExprKind::Name: return "name";
    case ExprKind::List: return "list";
    case ExprKind::Tuple: return "tuple";
  }
  return "expression";
}

// Walks the target in source order and returns the first node that cannot take `ctx`, or nullptr
// when the whole target can. Elements of a List or Tuple are checked left to right, and the first
// bad one wins. For example, `(a, f(), 1) = x` reports the Call, so the message is "cannot assign
// to function call".
const Expr* Parser::invalid_target(const Expr* e, ExprContext ctx, bool for_targets) {
  // Containers nest only as deep as brackets do (at most 200), and a run of
  // stars only as deep as the parser's own bound.
  for (;;) {
    switch (e->kind) {
      case ExprKind::Name:
      case ExprKind::Attribute:
      case ExprKind::Subscript:
        return nullptr;
      case ExprKind::Starred:
        // A starred node is unwrapped for Store, but for Del the star itself is what gets
        // reported.
        if (ctx == ExprContext::Del) return e;
        e = e->starred.value;
        continue;
      case ExprKind::List:
      case ExprKind::Tuple: {
        Span<Expr*> elts = e->kind == ExprKind::List ? e->list.elts : e->tuple.elts;
        for (const Expr* x : elts)
          if (const Expr* bad = invalid_target(x, ctx, for_targets)) return bad;
        return nullptr;
      }
      // With for_targets set, only the first operator is looked at. For `f() in y` the left side
      // is checked and the Call is reported. A comparison whose first operator is not In yields
      // nullptr, so no target message is given for it.
      case ExprKind::Compare:
        // `for a in b` read as an expression is a comparison; its left side
        // is the target.
        if (for_targets) {
          if (e->compare.ops[0] == CmpOperator::In) {
            e = e->compare.left;
            continue;
          }
          return nullptr;
        }
        return e;
      default:
        return e;
    }
  }
}

namespace {

// Follows the same shapes that invalid_target accepts. Its callers run it only after that check
// has returned nullptr, so every node it reaches has a ctx field. Starred chains are followed by
// looping, while List and Tuple elements are handled by recursion.
void apply_context(Expr* e, ExprContext ctx) {
  for (;;) {
    switch (e->kind) {
      case ExprKind::Name: e->name.ctx = ctx; return;
      case ExprKind::Attribute: e->attribute.ctx = ctx; return;
      case ExprKind::Subscript: e->subscript.ctx = ctx; return;
      case ExprKind::Starred:
        e->starred.ctx = ctx;
        e = e->starred.value;
        continue;
      case ExprKind::List:
        e->list.ctx = ctx;
        for (Expr* x : e->list.elts) apply_context(x, ctx);
        return;
      case ExprKind::Tuple:
        e->tuple.ctx = ctx;
        for (Expr* x : e->tuple.elts) apply_context(x, ctx);
        return;
      default:
        return;
    }
  }
}

}  // namespace

// The failure is placed at the offending node's location, not at the start of the whole target.
Failure Parser::target_error(const Expr* bad, ExprContext ctx) {
  std::string message = ctx == ExprContext::Del ? "cannot delete " : "cannot assign to ";
  message += expr_name(bad);
  return specific(bad->loc, std::move(message));
}

// Nothing is marked until the whole target has passed the check, so a rejected target keeps the
// contexts it was parsed with.
bool Parser::set_context(Expr* target, ExprContext ctx) {
  if (const Expr* bad = invalid_target(target, ctx, false)) return target_error(bad, ctx);
  apply_context(target, ctx);
  return true;
}

// For a comprehension when version >= 1, the target is first read again as comma-separated
// binary(1) items. If they all read but no "in" follows, "'in' expected" wins. Otherwise the
// target is re-read with star_expressions to name the node that cannot be assigned. Returning true
// means no target-specific message applies.
bool Parser::for_target_error(size_t target_start, bool comprehension) {
  size_t save = pos;
  if (comprehension && version >= 1) {
    pos = target_start;
    bool listed = true;
    do {
      if (!binary(1)) {
        listed = false;
        break;
      }
    } while (eat(COMMA) && is_expression_start(pos, false));
    if (listed && !at(KW_IN)) return error_at_furthest("'in' expected after for-loop variables");
    // An overflow or a detailed error from the item reads is kept and returned as is; only a plain
    // "invalid syntax" is cleared so the second reading can try.
    if (!listed && (overflowed || !error_is_invalid_syntax())) return false;
    clear_error();
  }
  pos = target_start;
  Expr* e = star_expressions();
  if (!e) {
    // A plain failure means no target message applies; a detailed one wins.
    if (overflowed || !error_is_invalid_syntax()) return false;
    clear_error();
    pos = save;
    return true;
  }
  pos = save;
  if (const Expr* bad = invalid_target(e, ExprContext::Store, true)) return target_error(bad, ExprContext::Store);
  return true;
}

// A single target with no comma is returned bare. Otherwise a Store Tuple spanning from `start` is
// built.
Expr* Parser::star_targets() {
  size_t start = pos;
  Expr* first = star_target();
  if (!first) return Failure{};
  if (!at(COMMA)) return first;
  ArenaVec<Expr*> elts(arena);
  elts.push(first);
  while (eat(COMMA)) {
    // After a comma, the loop stops unless a name, '(', '[' or '*' follows. So `a, = x` gives a
    // one-element tuple.
    if (!(at_name() || at(LPAR) || at(LSQB) || at(STAR))) break;
    Expr* next = star_target();
    if (!next) return Failure{};
    elts.push(next);
  }
  Expr* e = new_expr(ExprKind::Tuple, span(start));
  e->tuple.elts = elts.freeze();
  e->tuple.ctx = ExprContext::Store;
  return e;
}

// Each level, including each '*', takes one Nest depth, so a long run of stars hits the parser's
// bound. `**` is rejected at once. On the first pass a bad target is plain "invalid syntax"; only
// the second pass names it.
Expr* Parser::star_target() {
  Nest nest(*this);
  if (!nest) return Failure{};
  size_t start = pos;
  if (eat(STAR)) {
    if (at(STAR)) return error("invalid syntax");
    Expr* value = star_target();
    if (!value) return Failure{};
    Expr* e = new_expr(ExprKind::Starred, span(start));
    e->starred.value = value;
    e->starred.ctx = ExprContext::Store;
    return e;
  }
  Expr* value = atom();
  if (!value) return Failure{};
  value = trailers(value, start);
  if (!value) return Failure{};
  if (const Expr* bad = invalid_target(value, ExprContext::Store, false)) {
    if (!second_pass) return error("invalid syntax");
    return target_error(bad, ExprContext::Store);
  }
  apply_context(value, ExprContext::Store);
  return value;
}

}  // namespace tw::parse
