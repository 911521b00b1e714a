// Call arguments and subscription contents.
//
// Arguments come in CPython's order: positional ones (plain or "*"), then
// keyword ones ("name=", "*" and "**" mixed, no "*" after a "**"); a
// positional argument after a keyword is refused, in the second pass with
// CPython's message. A generator expression may stand unparenthesised as
// the only argument.
#include <string>

#include "front/grammar/parser.h"

namespace tw::parse {

namespace {

bool is_keyword_constant(uint8_t id) { return id == KW_TRUE || id == KW_FALSE || id == KW_NONE; }

}  // namespace

bool Parser::call_arguments(Span<Expr*>& args_out, Span<Keyword>& keywords_out) {
  Nest nest(*this);
  if (!nest) return false;
  size_t open = pos;
  if (!expect(LPAR)) return false;
  ArenaVec<Expr*> args(arena);
  ArenaVec<Keyword> keywords(arena);
  bool seen_keyword = false;
  bool seen_double_star = false;
  const char* pending = nullptr;
  // CPython reads positional arguments, then keyword ones and "*", then
  // "**" and keyword ones, each group a separate gathering rule; an item's
  // depth there depends on its group and on whether it is the group's first.
  uint32_t positional_items = 0;
  int section = 0;  // 0 positional, 1 keyword and "*", 2 "**" and keyword
  uint32_t section_items = 0;
  // Before the arguments, CPython reads a generator expression, whose
  // element it tries also at a ")" that follows at once.
  if (at(RPAR) && !absent_value_fits()) return false;
  for (;;) {
    if (at(RPAR)) break;
    size_t item = pos;
    uint8_t first_id = spec();
    bool is_keyword = first_id != STAR && first_id != DOUBLESTAR && at_name() && spec_at(pos + 1) == EQUAL;
    uint32_t weight_levels = kLaterArgumentWeight;
    if (first_id == DOUBLESTAR && section != 2) {
      section = 2;
      section_items = 0;
    } else if (is_keyword && section == 0) {
      section = 1;
      section_items = 0;
    }
    if (section == 0) {
      if (positional_items == 0) weight_levels = first_id == STAR ? kKeywordArgumentWeight : 0;
      ++positional_items;
    } else if (first_id == STAR || first_id == DOUBLESTAR || is_keyword) {
      weight_levels = (section_items == 0 ? kKeywordArgumentWeight : kLaterArgumentWeight) + (positional_items > 0) +
                      (section == 1 && first_id == STAR && section_items > 0);
      ++section_items;
    }
    std::optional<WeightedNest> weight;
    if (weight_levels > 0) {
      weight.emplace(*this, weight_levels);
      if (!*weight) return false;
    }
    if (eat(STAR)) {
      if (seen_double_star) {
        if (!second_pass) return error("invalid syntax");
        if (version >= 1 && !expression()) return star_operand_error();
        return specific(locs[version == 0 ? item : item - 1],
                        "iterable argument unpacking follows keyword argument unpacking");
      }
      Expr* value = expression();
      if (!value) return star_operand_error();
      if (second_pass && at(EQUAL)) return specific(locs[item], "cannot assign to iterable argument unpacking");
      Expr* e = new_expr(ExprKind::Starred, span(item));
      e->starred.value = value;
      e->starred.ctx = ExprContext::Load;
      args.push(e);
    } else if (eat(DOUBLESTAR)) {
      Expr* value = expression();
      if (!value) return false;
      if (second_pass && at(EQUAL)) return specific(locs[item], "cannot assign to keyword argument unpacking");
      Keyword k{};
      k.value = value;
      k.loc = span(item);
      keywords.push(k);
      seen_double_star = true;
    } else if (at_name() && spec_at(pos + 1) == EQUAL) {
      Ident name = ident_at(pos);
      pos += 2;
      if (second_pass && (at(COMMA) || at(RPAR)))
        return specific(locs[item], "expected argument value expression");
      Expr* value = expression();
      if (!value) return false;
      if (second_pass && at_comprehension())
        return specific(locs[item], "invalid syntax. Maybe you meant '==' or ':=' instead of '='?");
      Keyword k{};
      k.arg = name;
      k.value = value;
      k.loc = span(item);
      keywords.push(k);
      seen_keyword = true;
    } else {
      if (second_pass && is_keyword_constant(spec()) && spec_at(pos + 1) == EQUAL) {
        return specific(locs[item], std::string("cannot assign to ") + std::string(specific_text(specifics[item])));
      }
      // CPython's plain grammar has no place for a positional argument after
      // a keyword: it stops at its first token.
      if ((seen_keyword || seen_double_star) && !second_pass) return error("invalid syntax");
      Expr* value = named_expression_arg();
      if (!value) return false;
      if (second_pass && at(EQUAL))
        return specific(value->loc, "expression cannot contain assignment, perhaps you meant \"==\"?");
      if (at_comprehension()) {
        Span<Comprehension> gens{};
        if (!comprehensions(gens, 2)) return false;
        if (!args.empty() || !keywords.empty() || at(COMMA)) {
          // CPython looks for more arguments after the comma first.
          if (at(COMMA)) (void)spec_at(pos + 1);
          return demote(value->loc, "Generator expression must be parenthesized");
        }
        if (!expect(RPAR)) return false;
        Expr* g = new_expr(ExprKind::GeneratorExp, span(open));
        g->generator_exp.elt = value;
        g->generator_exp.generators = gens;
        args_out = arena.span_of<Expr*>({g});
        keywords_out = Span<Keyword>{};
        return true;
      }
      if (seen_keyword || seen_double_star) {
        if (!pending)
          pending = seen_double_star ? "positional argument follows keyword argument unpacking"
                                     : "positional argument follows keyword argument";
      }
      args.push(value);
    }
    if (!eat(COMMA)) break;
  }
  // CPython names a positional argument after keywords even when the list
  // does not close; its message stands at the last token it looked at.
  if (pending) return specific(locs[furthest], pending);
  if (!at(RPAR)) return error("invalid syntax");
  bump();
  args_out = args.freeze();
  keywords_out = keywords.freeze();
  return true;
}

// ---------------------------------------------------------------------------
// Subscriptions

Expr* Parser::slices() {
  size_t start = pos;
  Expr* first = slice_item();
  if (!first) return Failure{};
  if (!at(COMMA) && first->kind != ExprKind::Starred) return first;
  ArenaVec<Expr*> elts(arena);
  elts.push(first);
  while (eat(COMMA)) {
    if (at(RSQB)) break;
    WeightedNest weight(*this, kLaterSliceWeight);
    if (!weight) return Failure{};
    Expr* next = slice_item();
    if (!next) return Failure{};
    elts.push(next);
  }
  Expr* e = new_expr(ExprKind::Tuple, span(start));
  e->tuple.elts = elts.freeze();
  e->tuple.ctx = ExprContext::Load;
  return e;
}

Expr* Parser::slice_item() {
  size_t start = pos;
  if (eat(STAR)) {
    WeightedNest nest(*this, kStarredSliceWeight);
    if (!nest) return Failure{};
    Expr* value = expression();
    if (!value) return star_operand_error();
    Expr* e = new_expr(ExprKind::Starred, span(start));
    e->starred.value = value;
    e->starred.ctx = ExprContext::Load;
    return e;
  }
  Expr* lower = nullptr;
  if (!at(COLON)) {
    if (at_name() && spec_at(pos + 1) == COLONEQUAL) {
      // An assignment expression is an element, never a slice bound.
      if (second_pass && !check_named_expression(false)) return Failure{};
      return named_expression_arg();
    }
    lower = expression();
    if (!lower) return Failure{};
    if (!at(COLON)) {
      if (second_pass) {
        size_t after = pos;
        pos = start;
        bool ok = check_named_expression(false);
        pos = after;
        if (!ok) return Failure{};
      }
      if (at(COLONEQUAL)) return error("invalid syntax");
      return lower;
    }
  }
  bump();  // ":"
  Expr* upper = nullptr;
  Expr* step = nullptr;
  if (is_expression_start(pos, false)) {
    upper = expression();
    if (!upper) return Failure{};
  }
  if (eat(COLON)) {
    if (is_expression_start(pos, false)) {
      WeightedNest nest(*this, kSliceStepWeight);
      if (!nest) return Failure{};
      step = expression();
      if (!step) return Failure{};
    }
  }
  Expr* e = new_expr(ExprKind::Slice, span(start));
  e->slice.lower = lower;
  e->slice.upper = upper;
  e->slice.step = step;
  return e;
}

}  // namespace tw::parse
