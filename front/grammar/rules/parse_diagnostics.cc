// Second-pass diagnostics: CPython's hints for a missing comma between two
// expressions inside brackets, and for "=" or ":=" written where the other
// (or "==") was meant. Both only look ahead: they parse from the cursor to
// decide whether the hint applies and then put the cursor back.
#include <string>

#include "front/grammar/parser.h"

namespace tw::parse {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// CPython 3.12 and 3.13 compare a name with the soft keywords by the name's
// own length, so every prefix of "match", "case", "type" or "_" counts as
// one; 3.14 compares whole words.
bool counts_as_soft_keyword(std::string_view name, uint8_t version) {
  for (std::string_view kw : {"match", "case", "type", "_"}) {
    if (version >= 2 ? name == kw : (!name.empty() && starts_with(kw, name))) return true;
  }
  return false;
}

}  // namespace

bool Parser::check_missing_comma() {
  const size_t s = pos;
  if (comma_checked.size() != kinds.size()) comma_checked.assign(kinds.size(), 0);
  if (comma_checked[s]) return true;
  comma_checked[s] = 1;
  // !(NAME STRING | SOFT_KEYWORD): keywords are no NAME here, and an f-string
  // start is no STRING.
  if (is_name_at(s)) {
    if (kind_at(s + 1) == Kind::STRING) return true;
    if (counts_as_soft_keyword(text_at(s), version)) return true;
  }
  Expr* a = disjunction();
  if (!a) {
    if (overflowed) return false;
    if (starts_with(err.message, "invalid syntax. Perhaps")) return false;
    clear_error();
    pos = s;
    return true;
  }
  if (!is_expression_start(pos, false)) {
    pos = s;
    return true;
  }
  second_pass = false;
  Expr* b = expression();
  second_pass = true;
  if (overflowed) return false;
  clear_error();
  const uint32_t depth = depths[pos == 0 ? 0 : pos - 1];
  pos = s;
  if (a->kind == ExprKind::Name && (a->name.id == "print" || a->name.id == "exec")) return true;
  if (!b || depth == 0) return true;
  return specific(a->loc, "invalid syntax. Perhaps you forgot a comma?");
}

bool Parser::check_named_expression(bool statement_form) {
  const size_t p = pos;
  const bool saved_pass = second_pass;
  auto restore = [&]() {
    pos = p;
    second_pass = saved_pass;
    clear_error();
  };
  // 1. ":=" after something that is not a name.
  if (!(is_name_at(p) && spec_at(p + 1) == COLONEQUAL)) {
    second_pass = false;
    Expr* a = expression();
    if (a && eat(COLONEQUAL)) {
      Expr* b = expression();
      if (b) {
        restore();
        std::string m = "cannot use assignment expressions with ";
        m += expr_name(a);
        return specific(a->loc, std::move(m));
      }
    }
    if (overflowed) return false;
    restore();
  }
  // 2. "=" after a name where "==" or ":=" was meant.
  if (!statement_form && is_name_at(p) && spec_at(p + 1) == EQUAL) {
    second_pass = false;
    pos = p + 2;
    Expr* b = binary(1);
    bool hint = b && !at(EQUAL) && !at(COLONEQUAL);
    if (overflowed) return false;
    restore();
    if (hint) return specific(locs[p], "invalid syntax. Maybe you meant '==' or ':=' instead of '='?");
  }
  // 3. "=" after another expression.
  uint8_t first = spec_at(p);
  if (first == KW_FALSE || first == KW_NONE || first == KW_TRUE) return true;
  second_pass = false;
  if (first == LPAR || first == LSQB) {
    // !(list | tuple | genexp): a display, not a parenthesised expression.
    Expr* d = atom();
    bool display = d && (d->kind == ExprKind::List || d->kind == ExprKind::Tuple ||
                         d->kind == ExprKind::GeneratorExp);
    if (overflowed) return false;
    restore();
    if (display) return true;
    second_pass = false;
  }
  Expr* a = binary(1);
  bool hint = false;
  if (a && eat(EQUAL)) {
    Expr* b = binary(1);
    hint = b && !at(EQUAL) && !at(COLONEQUAL);
  }
  if (overflowed) return false;
  restore();
  if (!hint) return true;
  if (statement_form && (a->kind == ExprKind::Attribute || a->kind == ExprKind::Subscript ||
                         a->kind == ExprKind::Starred || a->kind == ExprKind::Name)) {
    return true;
  }
  std::string m = "cannot assign to ";
  m += expr_name(a);
  m += " here. Maybe you meant '==' instead of '='?";
  return specific(a->loc, std::move(m));
}

}  // namespace tw::parse
