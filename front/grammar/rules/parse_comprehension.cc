// The "for ... in ... if ..." clauses of comprehensions and generator
// expressions. Iterables and conditions are disjunctions: a conditional
// expression, a lambda or an unparenthesised assignment expression ends them.
#include "front/grammar/parser.h"

namespace tw::parse {

bool Parser::at_comprehension() {
  if (at(KW_FOR)) return true;
  return at(KW_ASYNC) && spec_at(pos + 1) == KW_FOR;
}

bool Parser::comprehensions(Span<Comprehension>& out, int32_t shift) {
  if (shift > 0) {
    WeightedNest nest(*this, static_cast<uint32_t>(shift));
    if (!nest) return false;
    return comprehension_clauses(out);
  }
  uint32_t by = std::min(static_cast<uint32_t>(-shift), level);
  level -= by;
  bool ok = comprehension_clauses(out);
  level += by;
  return ok;
}

bool Parser::comprehension_clauses(Span<Comprehension>& out) {
  ArenaVec<Comprehension> clauses(arena);
  for (;;) {
    int64_t is_async = 0;
    if (at(KW_ASYNC) && spec_at(pos + 1) == KW_FOR) {
      bump();
      is_async = 1;
    }
    if (!eat(KW_FOR)) break;
    size_t target_start = pos;
    Expr* target = star_targets();
    if (!target) {
      // CPython's error alternatives for the clause come after the valid
      // ones: "'in' expected" (3.13 on), then the invalid target.
      if (!second_pass || overflowed) return false;
      // A message found inside the target (a missing comma) stands; a
      // judgement of the target waits for the alternatives before it.
      if (!error_is_invalid_syntax() && err.message.rfind("cannot assign to ", 0) != 0) return false;
      ParseError saved = err;
      clear_error();
      if (!for_target_error(target_start, true)) return false;
      return restore_error(std::move(saved));
    }
    if (!eat(KW_IN)) {
      if (second_pass && !for_target_error(target_start, true)) return false;
      return error("invalid syntax");
    }
    Expr* iter = disjunction();
    if (!iter) return false;
    ArenaVec<Expr*> ifs(arena);
    while (eat(KW_IF)) {
      WeightedNest nest(*this, kConditionWeight);
      if (!nest) return false;
      Expr* cond = disjunction();
      if (!cond) return false;
      ifs.push(cond);
    }
    Comprehension c{};
    c.target = target;
    c.iter = iter;
    c.ifs = ifs.freeze();
    c.is_async = is_async;
    clauses.push(c);
  }
  out = clauses.freeze();
  return true;
}

}  // namespace tw::parse
