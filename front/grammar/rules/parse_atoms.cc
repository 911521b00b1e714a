// Atoms: names, keyword constants, numbers, strings, "...", and the
// bracketed forms (parenthesised groups, tuples, generator expressions, list,
// set and dict displays and their comprehensions).
//
// CPython tries the bracketed forms as alternatives (tuple, group, genexp;
// dict, set, dictcomp, setcomp); here the first element decides, and the
// tokens examined are the ones the failing alternatives would examine, so
// that a plain "invalid syntax" lands where CPython puts it. The detailed
// messages of CPython's invalid_group, invalid_comprehension and
// invalid_double_starred_kvpairs rules come in the second pass.
#include <string>

#include "front/grammar/parser.h"
#include "front/literals/literals.h"

namespace tw::parse {

// Only strings, numbers and "..." are checked with peak_fits, against a constant chosen by token
// class; when that check fails, a bare Failure is returned and no message of its own is set.
Expr* Parser::atom() {
  Kind k = kind();
  switch (k) {
    case Kind::STRING:
    case Kind::FSTRING_START:
    case Kind::TSTRING_START:
      // A plain STRING token is checked against kStringPeak and both f-string and t-string starts
      // against kFStringPeak; strings() then reads the whole run of adjacent literals.
      if (!peak_fits(k == Kind::STRING ? kStringPeak : kFStringPeak)) return Failure{};
      return strings();
    case Kind::NAME: {
      // For a NAME token the specifics column holds its keyword id, so False, None and True become
      // Constant nodes, any other hard keyword is refused here, and every remaining name is a
      // Load-context Name.
      uint8_t id = specifics[pos];
      if (id == KW_FALSE || id == KW_NONE || id == KW_TRUE) {
        Expr* e = new_expr(ExprKind::Constant, locs[pos]);
        e->constant.value =
            Constant::of(id == KW_FALSE ? ConstantKind::False : id == KW_NONE ? ConstantKind::None : ConstantKind::True);
        bump();
        return e;
      }
      if (is_hard_keyword(id)) return error("invalid syntax");
      Expr* e = new_name(pos, ExprContext::Load);
      bump();
      return e;
    }
    case Kind::NUMBER: {
      if (!peak_fits(kNumberPeak)) return Failure{};
      std::string message;
      // number() converts the token text; on failure it returns nullopt and fills message, which
      // becomes the reported error text unchanged.
      std::optional<Constant> value = number(text_at(pos), arena, message);
      if (!value) return error(std::move(message));
      Expr* e = new_expr(ExprKind::Constant, locs[pos]);
      e->constant.value = *value;
      bump();
      return e;
    }
    case Kind::OP:
      switch (specifics[pos]) {
        case ELLIPSIS: {
          // "..." is checked against the same kNumberPeak as numeric literals before it becomes an
          // Ellipsis constant.
          if (!peak_fits(kNumberPeak)) return Failure{};
          Expr* e = new_expr(ExprKind::Constant, locs[pos]);
          e->constant.value = Constant::of(ConstantKind::Ellipsis);
          bump();
          return e;
        }
        // Each bracket form consumes its own opening token and the matching close, so atom() does
        // not advance pos for these cases.
        case LPAR: return paren_form();
        case LSQB: return list_form();
        case LBRACE: return brace_form();
        default: return error("invalid syntax");
      }
    default:
      return error("invalid syntax");
  }
}

namespace {

// Tells an unparenthesised "name := value" from a parenthesised one by the token after the start:
// for {x := 1: 2} the token after x is ":=", while for {(x := 1): 2} it is x, so only the first is
// refused as a dict key.
bool is_unparenthesized_walrus(const Expr* e, const TokenColumn<uint8_t>& specifics, size_t start) {
  return e->kind == ExprKind::NamedExpr && start + 1 < specifics.size() && specifics[start + 1] == COLONEQUAL;
}

}  // namespace

// Consumes ", element" pairs after the first element; a comma directly before close ends the list
// as a trailing comma, and false means an element failed with the error already set.
bool Parser::display_elements(ArenaVec<Expr*>& elts, uint8_t close) {
  while (eat(COMMA)) {
    if (at(close)) break;
    // "[a, for ...": the caller names the missing parentheses.
    if (second_pass && close != RPAR && at_comprehension()) break;
    // Tuple elements weigh kTupleItemWeight each, list and set elements weigh 1, so a long display
    // can fail on the nest budget before any element is read.
    WeightedNest nest(*this, close == RPAR ? kTupleItemWeight : 1);
    if (!nest) return false;
    Expr* next = star_named_expression();
    if (!next) return false;
    elts.push(next);
  }
  return true;
}

// bump() returns the index of the "(", so span(start) covers the whole form including both
// brackets.
Expr* Parser::paren_form() {
  LaterKeyBrackets key_brackets(*this);
  WeightedNest nest(*this, kParenWeight);
  if (!nest) return Failure{};
  size_t start = bump();
  if (at(RPAR)) {
    // CPython's tuple and group rules still read an item at the ")".
    if (!absent_value_fits()) return Failure{};
    bump();
    Expr* e = new_expr(ExprKind::Tuple, span(start));
    e->tuple.ctx = ExprContext::Load;
    return e;
  }
  // A parenthesised yield is returned as the Yield node itself; no Tuple or group node wraps it.
  if (at(KW_YIELD)) {
    Expr* y = yield_expression();
    if (!y) return Failure{};
    if (!expect(RPAR)) return Failure{};
    return y;
  }
  if (second_pass && at(DOUBLESTAR)) {
    // CPython's invalid_group: "(" "**" expression ")".
    size_t star = pos;
    ++pos;
    Expr* value = expression();
    if (value && at(RPAR)) return specific(locs[star], "cannot use double starred expression here");
    // A failing operand either ends here when backtrack_to refuses, or is rewound like a
    // successful one, so the ordinary element parse below meets the "**" and reports its own
    // error.
    if (!value && !backtrack_to(star)) return Failure{};
    pos = star;
  }
  size_t first_start = pos;
  Expr* first = star_named_expression();
  if (!first) {
    // Only a plain "invalid syntax" at a leading "*" gets a second try; the first error is kept in
    // saved and comes back unless the full-expression reparse reaches ")".
    if (second_pass && error_is_invalid_syntax() && specifics[first_start] == STAR) {
      // "(" "*" expression ")" where the operand is more than a bitwise-or.
      ParseError saved = err;
      clear_error();
      pos = first_start + 1;
      Expr* value = expression();
      if (value && at(RPAR)) return specific(locs[first_start], "cannot use starred expression here");
      // An overflow or a non-generic error from the reparse replaces the saved error rather than
      // being discarded.
      if (!value && (overflowed || !error_is_invalid_syntax())) return Failure{};
      clear_error();
      return restore_error(std::move(saved));
    }
    return Failure{};
  }
  // A starred first element followed by anything other than ",", ")" or a comprehension means the
  // operand left tokens behind; the full-expression reparse decides whether the specific starred
  // message applies.
  if (second_pass && first->kind == ExprKind::Starred && !at(COMMA) && !at(RPAR) && !at_comprehension()) {
    // "(" "*" expression ")" where the operand is more than a bitwise-or.
    size_t after = pos;
    pos = first_start + 1;
    Expr* value = expression();
    if (value && at(RPAR)) return specific(locs[first_start], "cannot use starred expression here");
    // On success without ")" pos simply returns to where the starred element ended, so parsing
    // continues as if no probe had happened.
    if (!value && !backtrack_to(after)) return Failure{};
    pos = after;
  }
  if (at_comprehension()) {
    if (first->kind == ExprKind::Starred)
      return demote(first->loc, "iterable unpacking cannot be used in comprehension");
    Span<Comprehension> gens{};
    if (!comprehensions(gens)) return Failure{};
    if (!expect(RPAR)) return Failure{};
    Expr* e = new_expr(ExprKind::GeneratorExp, span(start));
    e->generator_exp.elt = first;
    e->generator_exp.generators = gens;
    return e;
  }
  // A single parenthesised expression is returned as the inner node itself, so its location does
  // not include the parentheses.
  if (at(RPAR)) {
    if (first->kind == ExprKind::Starred) return demote(first->loc, "cannot use starred expression here");
    bump();
    return first;
  }
  ArenaVec<Expr*> elts(arena);
  elts.push(first);
  // Something other than ",", ")" or a comprehension after the first element is a generic syntax
  // error at that token.
  if (!at(COMMA)) return error("invalid syntax");
  if (!display_elements(elts, RPAR)) return Failure{};
  if (!expect(RPAR)) return Failure{};
  Expr* e = new_expr(ExprKind::Tuple, span(start));
  e->tuple.elts = elts.freeze();
  e->tuple.ctx = ExprContext::Load;
  return e;
}

Expr* Parser::list_form() {
  LaterKeyBrackets key_brackets(*this);
  WeightedNest nest(*this, kDisplayWeight);
  if (!nest) return Failure{};
  size_t start = bump();
  // "[]" yields an empty List whose element span is left default.
  if (at(RSQB)) {
    if (!absent_value_fits()) return Failure{};
    bump();
    Expr* e = new_expr(ExprKind::List, span(start));
    e->list.ctx = ExprContext::Load;
    return e;
  }
  Expr* first = star_named_expression();
  if (!first) return Failure{};
  return element_display(start, first, RSQB);
}

Expr* Parser::brace_form() {
  LaterKeyBrackets key_brackets(*this);
  WeightedNest nest(*this, kDisplayWeight);
  if (!nest) return Failure{};
  size_t start = bump();
  // "{}" is an empty Dict, never a set, with both key and value spans left empty.
  if (at(RBRACE)) {
    if (!absent_value_fits()) return Failure{};
    bump();
    Expr* e = new_expr(ExprKind::Dict, span(start));
    return e;
  }
  if (at(DOUBLESTAR)) {
    size_t star = bump();
    Expr* value = nullptr;
    {
      // The unpack nest is scoped so its weight applies only while the operand binary(1) is read.
      WeightedNest unpack(*this, kDictUnpackWeight);
      if (!unpack) return Failure{};
      value = binary(1);
    }
    if (!value) return Failure{};
    if (at_comprehension()) return demote(locs[star], "dict unpacking cannot be used in dict comprehension");
    // A nullptr first key marks the "**" entry, the same marker dict_display uses for later
    // unpackings.
    return dict_display(start, nullptr, value);
  }
  size_t first_start = pos;
  Expr* first = star_named_expression();
  if (!first) return Failure{};
  // Without ":" after the first element the braces hold a set display or set comprehension.
  if (!at(COLON)) return element_display(start, first, RBRACE);
  if (first->kind == ExprKind::Starred || is_unparenthesized_walrus(first, specifics, first_start))
    return error("invalid syntax");
  size_t colon = bump();
  // In the second pass a "*" or a missing value right after the colon gets CPython's dict-value
  // messages before any value is parsed.
  if (second_pass) {
    if (at(STAR)) return specific(locs[pos], "cannot use a starred expression in a dictionary value");
    if (at(RBRACE) || at(COMMA)) return specific(locs[colon], "expression expected after dictionary key and ':'");
  }
  Expr* value = expression();
  if (!value) return Failure{};
  if (at_comprehension()) {
    Span<Comprehension> gens{};
    if (!comprehensions(gens, -1)) return Failure{};
    if (!expect(RBRACE)) return Failure{};
    Expr* e = new_expr(ExprKind::DictComp, span(start));
    e->dict_comp.key = first;
    e->dict_comp.value = value;
    e->dict_comp.generators = gens;
    return e;
  }
  return dict_display(start, first, value);
}

// Keys and values are parallel arrays of equal length; each "**" entry stores nullptr in keys, and
// a comma directly before "}" is accepted as trailing.
Expr* Parser::dict_display(size_t start, Expr* first_key, Expr* first_value) {
  ArenaVec<Expr*> keys(arena);
  ArenaVec<Expr*> values(arena);
  keys.push(first_key);
  values.push(first_value);
  while (eat(COMMA)) {
    if (at(RBRACE)) break;
    WeightedNest weight(*this, kLaterDictEntryWeight);
    if (!weight) return Failure{};
    if (eat(DOUBLESTAR)) {
      WeightedNest unpack(*this, kDictUnpackWeight);
      if (!unpack) return Failure{};
      Expr* value = binary(1);
      if (!value) return Failure{};
      keys.push(nullptr);
      values.push(value);
      continue;
    }
    // CPython reaches a later key only through its error alternatives, where
    // the key itself, and the trailers of its primaries, get no detailed
    // message; the insides of its bracketed atoms do (LaterKeyBrackets).
    bool saved_pass = second_pass;
    bool saved_key = in_later_key;
    // in_later_key is set only when the outer parse is in its second pass, and both flags are
    // restored before the key result is checked, including when the key fails.
    in_later_key = saved_pass;
    second_pass = false;
    Expr* key = expression();
    second_pass = saved_pass;
    in_later_key = saved_key;
    if (!key) return Failure{};
    if (!at(COLON)) {
      if (second_pass) {
        // The message sits on the key's last character; for a key ending at column 5 it is column
        // 4, and an end column of 0 stays 0 instead of wrapping the unsigned value.
        uint32_t col = key->loc.end_col == 0 ? 0 : key->loc.end_col - 1;
        return specific(key->loc.line, col, "':' expected after dictionary key");
      }
      return error("invalid syntax");
    }
    size_t colon = bump();
    if (second_pass) {
      if (at(STAR)) return specific(locs[pos], "cannot use a starred expression in a dictionary value");
      if (at(RBRACE) || at(COMMA)) return specific(locs[colon], "expression expected after dictionary key and ':'");
    }
    Expr* value = expression();
    if (!value) return Failure{};
    keys.push(key);
    values.push(value);
  }
  if (!expect(RBRACE)) return Failure{};
  Expr* e = new_expr(ExprKind::Dict, span(start));
  e->dict.keys = keys.freeze();
  e->dict.values = values.freeze();
  return e;
}

// The rest of a list (`close` RSQB) or set (RBRACE) display after its first
// element: a comprehension, or further elements and the closing bracket.
Expr* Parser::element_display(size_t start, Expr* first, uint8_t close) {
  bool list = close == RSQB;
  if (at_comprehension()) {
    if (first->kind == ExprKind::Starred)
      return demote(first->loc, "iterable unpacking cannot be used in comprehension");
    Span<Comprehension> gens{};
    if (!comprehensions(gens, -1)) return Failure{};
    if (!expect(close)) return Failure{};
    Expr* e = new_expr(list ? ExprKind::ListComp : ExprKind::SetComp, span(start));
    auto& comp = list ? e->list_comp : e->set_comp;
    comp.elt = first;
    comp.generators = gens;
    return e;
  }
  ArenaVec<Expr*> elts(arena);
  elts.push(first);
  if (!display_elements(elts, close)) return Failure{};
  // Reached when display_elements stopped at a comprehension: [a, for x in y] has one element but
  // a comma before the "for", and [a, b for x in y] has two elements, and both get the parentheses
  // hint at the first element.
  if (second_pass && at_comprehension() && (elts.size() > 1 || specifics[pos - 1] == COMMA)) {
    return specific(first->loc, "did you forget parentheses around the comprehension target?");
  }
  if (!expect(close)) return Failure{};
  // Only lists carry an expression context; a Set node has just its elements.
  Expr* e = new_expr(list ? ExprKind::List : ExprKind::Set, span(start));
  if (list) {
    e->list.elts = elts.freeze();
    e->list.ctx = ExprContext::Load;
  } else {
    e->set.elts = elts.freeze();
  }
  return e;
}

}  // namespace tw::parse
