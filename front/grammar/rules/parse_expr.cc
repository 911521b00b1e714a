// The expression ladder: lambda and conditional expressions, "or", "and",
// "not", comparison chains, the binary operators, unary operators, "**",
// "await" and primaries; the starred, yield and assignment expressions that
// only some places of the grammar accept.
//
// The six binary levels are one precedence-climbing routine, which loops
// along a chain (`a + b + c ...`) instead of recursing, so a chain of any
// length costs constant stack. Recursion happens only through real nesting
// (brackets, unary operators, "**", lambdas, conditional expressions), and
// each such level opens a Nest guard: CPython's parser refuses more than 6000
// nested rule calls, and so do we.
#include "front/grammar/parser.h"
#include "front/unicode/nfkc.h"

namespace tw::parse {

Expr* Parser::new_name(size_t token, ExprContext ctx) {
  Expr* e = new_expr(ExprKind::Name, locs[token]);
  e->name.id = ident_at(token);
  e->name.ctx = ctx;
  return e;
}

// ---------------------------------------------------------------------------
// expression, lambda

// The second pass re-reads what follows many tokens (CPython's error
// alternatives do), which without a memo costs time exponential in the
// nesting depth. Like CPython, it remembers where `expression` and
// `disjunction` ended at each token, and plain failures; detailed errors end
// the parse anyway. The first pass, and so every valid file, never uses it.
Expr* Parser::memoized(std::vector<MemoEntry>& memo, Expr* (Parser::*rule)()) {
  if (!second_pass) return (this->*rule)();
  size_t start = pos;
  if (memo.size() != kinds.size()) memo.assign(kinds.size(), MemoEntry{});
  MemoEntry m = memo[start];
  if (m.state == MemoEntry::kParsed) {
    pos = m.end;
    return m.node;
  }
  if (m.state == MemoEntry::kFailed) {
    pos = m.end;
    return set_error("invalid syntax", m.line, m.col, 0);
  }
  Expr* e = (this->*rule)();
  if (!second_pass || overflowed) return e;
  if (e) {
    memo[start] = MemoEntry{e, static_cast<uint32_t>(pos), 0, 0, MemoEntry::kParsed};
  } else if (error_is_invalid_syntax() && err.offset == 0) {
    memo[start] = MemoEntry{nullptr, static_cast<uint32_t>(pos), err.line, err.col, MemoEntry::kFailed};
  }
  return e;
}


Expr* Parser::probe_without_hints() {
  bool saved_pass = second_pass;
  bool saved_mark = mark_hint_free;
  second_pass = false;
  mark_hint_free = true;
  Expr* e = expression();
  second_pass = saved_pass;
  mark_hint_free = saved_mark;
  return e;
}

Expr* Parser::expression_rule() {
  if (mark_hint_free) {
    if (hint_free.size() != kinds.size()) hint_free.assign(kinds.size(), 0);
    hint_free[pos] = 1;
  }
  Nest nest(*this);
  if (!nest) return Failure{};
  bool hints = second_pass && !(pos < hint_free.size() && hint_free[pos]);
  if (hints && version >= 2 && !check_newer_hints()) return Failure{};
  if (hints && !check_missing_comma()) return Failure{};
  if (hints && !at(KW_LAMBDA) && !check_conditional()) return Failure{};
  if (hints && !check_legacy_statement()) return Failure{};
  if (at(KW_LAMBDA)) return lambda_expression();
  size_t start = pos;
  Expr* body = disjunction();
  if (!body) return Failure{};
  if (!at(KW_IF)) return body;
  size_t if_index = bump();
  Expr* test = disjunction();
  if (!test) return backtrack_to(if_index) ? body : nullptr;
  if (!at(KW_ELSE)) {
    if (second_pass && !at(COLON)) return specific(body->loc, "expected 'else' after 'if' expression");
    pos = if_index;
    return body;
  }
  size_t else_index = bump();
  if (second_pass && version >= 2) {
    // CPython 3.14: `x if c else pass`, `x if c else` at a line end.
    Expr* probe = expression();
    pos = else_index + 1;
    if (!probe) {
      if (overflowed || !error_is_invalid_syntax()) return Failure{};
      return error("expected expression after 'else', but statement is given");
    }
  }
  Expr* orelse = expression();
  if (!orelse) return backtrack_to(if_index) ? body : nullptr;
  Expr* e = new_expr(ExprKind::IfExp, span(start));
  e->if_exp.test = test;
  e->if_exp.body = body;
  e->if_exp.orelse = orelse;
  return e;
}

// CPython 3.14's invalid_expression alternatives that come first: a string,
// then expressions that are no strings, then a string (a quote that was
// meant to be escaped); "pass", "break" or "continue" as the body of a
// conditional expression.
bool Parser::check_newer_hints() {
  size_t start = pos;
  if (kind() == Kind::STRING) {
    ++pos;
    size_t first = pos;
    size_t count = 0;
    while (kind() != Kind::STRING && probe_without_hints()) ++count;
    bool hint = count > 0 && !failed() && kind() == Kind::STRING;
    pos = start;
    if (overflowed) return false;
    clear_error();
    if (hint) return specific(locs[first], "invalid syntax. Is this intended to be part of the string?");
    return true;
  }
  uint8_t id = spec();
  if ((id == KW_PASS || id == KW_BREAK || id == KW_CONTINUE) && spec_at(pos + 1) == KW_IF) {
    pos += 2;
    bool saved = second_pass;
    second_pass = false;
    bool hint = disjunction() && at(KW_ELSE);
    if (hint) {
      ++pos;
      uint8_t next = spec();
      hint = is_expression_start(pos) || next == KW_PASS || next == KW_BREAK || next == KW_CONTINUE ||
             next == KW_RETURN || next == KW_RAISE || next == KW_DEL || next == KW_ASSERT ||
             next == KW_GLOBAL || next == KW_NONLOCAL || next == KW_IMPORT || next == KW_FROM;
    }
    second_pass = saved;
    pos = start;
    if (overflowed) return false;
    clear_error();
    if (hint) return specific(locs[start], "expected expression before 'if', but statement is given");
  }
  return true;
}

// CPython's invalid_expression alternatives for a conditional expression,
// which come before the legacy-statement probe: no "else" (or ":") after the
// test; from 3.14 no expression after "else".
bool Parser::check_conditional() {
  size_t start = pos;
  auto no_hint = [&]() {
    if (failed()) {
      if (overflowed || !error_is_invalid_syntax()) return false;
      clear_error();
    }
    pos = start;
    return true;
  };
  Expr* body = disjunction();
  if (!body || !at(KW_IF)) return no_hint();
  bump();
  if (!disjunction()) return no_hint();
  if (!at(KW_ELSE) && !at(COLON)) {
    pos = start;
    return specific(body->loc, "expected 'else' after 'if' expression");
  }
  if (version >= 2 && at(KW_ELSE)) {
    size_t after = bump() + 1;
    if (!expression()) {
      if (overflowed || !error_is_invalid_syntax()) return false;
      pos = start;
      return specific(locs[after], "expected expression after 'else', but statement is given");
    }
  }
  return no_hint();
}

// CPython's invalid_legacy_expression: `print x` and `exec x`. CPython
// parses what follows any name (not followed by "(") before it looks at the
// name, and that parse may find an error of its own or look further ahead.
bool Parser::check_legacy_statement() {
  if (!at_name() || spec_at(pos + 1) == LPAR) return true;
  size_t start = pos;
  ++pos;
  Expr* rest = star_expressions();
  pos = start;
  if (!rest) {
    if (overflowed || !error_is_invalid_syntax()) return false;
    clear_error();
    return true;
  }
  std::string_view name = text_at(start);
  if (name != "print" && name != "exec") return true;
  std::string n(name);
  return specific(locs[start], "Missing parentheses in call to '" + n + "'. Did you mean " + n + "(...)?");
}

Expr* Parser::lambda_expression() {
  Nest nest(*this);  // CPython: expression, then lambdef
  if (!nest) return Failure{};
  size_t start = bump();
  // CPython's lambda_params rules sit deeper than our parameter rule.
  Arguments* args = nullptr;
  {
    WeightedNest params(*this, kLambdaParametersWeight);
    if (!params) return Failure{};
    args = parameters(true);
  }
  if (!args) return Failure{};
  if (!eat(COLON)) return error("invalid syntax");
  if (second_pass && fstring_fields > 0 && (kind() == Kind::FSTRING_MIDDLE || at(LBRACE))) {
    // Inside a replacement field the ":" began a format specifier.
    return specific(locs[start], "f-string: lambda expressions are not allowed without parentheses");
  }
  if (second_pass && kind() == Kind::TSTRING_MIDDLE)
    return specific(locs[start], "t-string: lambda expressions are not allowed without parentheses");
  Expr* body = expression();
  if (!body) return Failure{};
  Expr* e = new_expr(ExprKind::Lambda, span(start));
  e->lambda.args = args;
  e->lambda.body = body;
  return e;
}

// ---------------------------------------------------------------------------
// or / and / not / comparison

Expr* Parser::disjunction_rule() {
  WeightedNest nest(*this, kDisjunctionWeight + (expression_depth == 0 ? statement_weight() : 0));
  if (!nest) return Failure{};
  ExpressionDepth depth(*this);
  size_t start = pos;
  Expr* first = conjunction();
  if (!first || !at(KW_OR)) return first;
  return bool_chain(start, first, KW_OR, BoolOperator::Or, &Parser::conjunction);
}

// `first` followed by `keyword operand` pairs: one BoolOp, or `first` alone.
// An operand that fails gives the keyword back (CPython drops the pair).
Expr* Parser::bool_chain(size_t start, Expr* first, uint8_t keyword, BoolOperator op, Expr* (Parser::*operand)()) {
  if (!at(keyword)) return first;
  ArenaVec<Expr*> values(arena);
  values.push(first);
  while (at(keyword)) {
    size_t kw = bump();
    Expr* next = (this->*operand)();
    if (!next) {
      if (!backtrack_to(kw)) return Failure{};
      break;
    }
    values.push(next);
  }
  if (values.size() == 1) return first;
  Expr* e = new_expr(ExprKind::BoolOp, span(start));
  e->bool_op.op = op;
  e->bool_op.values = values.freeze();
  return e;
}

Expr* Parser::conjunction() {
  size_t start = pos;
  Expr* first = inversion();
  if (!first || !at(KW_AND)) return first;
  return bool_chain(start, first, KW_AND, BoolOperator::And, &Parser::inversion);
}

Expr* Parser::inversion() {
  if (!at(KW_NOT)) return comparison();
  Nest nest(*this);
  if (!nest) return Failure{};
  size_t start = bump();
  Expr* operand = inversion();
  if (!operand) return Failure{};
  Expr* e = new_expr(ExprKind::UnaryOp, span(start));
  e->unary_op.op = UnaryOperator::Not;
  e->unary_op.operand = operand;
  return e;
}

int Parser::comparison_operator(CmpOperator& op) {
  switch (spec()) {
    case EQEQUAL: op = CmpOperator::Eq; break;
    case NOTEQUAL:
      // CPython raises this where it meets the operator, at the last token
      // its parser has fetched.
      if (barry) {
        error_at_furthest("with Barry as BDFL, use '<>' instead of '!='");
        return -1;
      }
      op = CmpOperator::NotEq;
      break;
    case NOTEQUAL_ALT:
      if (!barry) return 0;
      op = CmpOperator::NotEq;
      break;
    case LESS: op = CmpOperator::Lt; break;
    case LESSEQUAL: op = CmpOperator::LtE; break;
    case GREATER: op = CmpOperator::Gt; break;
    case GREATEREQUAL: op = CmpOperator::GtE; break;
    case KW_IN: op = CmpOperator::In; break;
    case KW_IS:
      if (spec_at(pos + 1) == KW_NOT) {
        pos += 2;
        op = CmpOperator::IsNot;
        return 1;
      }
      op = CmpOperator::Is;
      break;
    case KW_NOT:
      if (spec_at(pos + 1) == KW_IN) {
        pos += 2;
        op = CmpOperator::NotIn;
        return 1;
      }
      return 0;
    default:
      return 0;
  }
  ++pos;
  return 1;
}

Expr* Parser::comparison() {
  size_t start = pos;
  Expr* left = binary(1);
  if (!left) return Failure{};
  CmpOperator op;
  size_t op_index = pos;
  int found = comparison_operator(op);
  if (found < 0) return Failure{};
  if (found == 0) return left;
  ArenaVec<CmpOperator> ops(arena);
  ArenaVec<Expr*> comparators(arena);
  do {
    WeightedNest weight(*this, kComparandWeight);
    if (!weight) return Failure{};
    Expr* right = binary(1);
    if (!right) {
      if (!backtrack_to(op_index)) return Failure{};
      break;
    }
    ops.push(op);
    comparators.push(right);
    op_index = pos;
    found = comparison_operator(op);
    if (found < 0) return Failure{};
  } while (found > 0);
  if (comparators.empty()) return left;
  Expr* e = new_expr(ExprKind::Compare, span(start));
  e->compare.left = left;
  e->compare.ops = ops.freeze();
  e->compare.comparators = comparators.freeze();
  return e;
}

// ---------------------------------------------------------------------------
// Binary operators

namespace {

// The level of a binary operator (1 loosest .. 6 tightest), 0 for others.
uint8_t binary_level(uint8_t id, Operator& op) {
  switch (id) {
    case VBAR: op = Operator::BitOr; return 1;
    case CIRCUMFLEX: op = Operator::BitXor; return 2;
    case AMPER: op = Operator::BitAnd; return 3;
    case LEFTSHIFT: op = Operator::LShift; return 4;
    case RIGHTSHIFT: op = Operator::RShift; return 4;
    case PLUS: op = Operator::Add; return 5;
    case MINUS: op = Operator::Sub; return 5;
    case STAR: op = Operator::Mult; return 6;
    case AT: op = Operator::MatMult; return 6;
    case SLASH: op = Operator::Div; return 6;
    case DOUBLESLASH: op = Operator::FloorDiv; return 6;
    case PERCENT: op = Operator::Mod; return 6;
    default: return 0;
  }
}

}  // namespace

Expr* Parser::binary(uint8_t min_level) {
  if (expression_depth == 0) {
    // An operand that a statement rule parses at the bitwise-or level.
    WeightedNest nest(*this, kBitwiseOrWeight + statement_weight());
    if (!nest) return Failure{};
    ExpressionDepth depth(*this);
    return binary(min_level);
  }
  size_t start = pos;
  Expr* left = factor();
  if (!left) return Failure{};
  for (;;) {
    Operator op;
    uint8_t level = kind() == Kind::OP ? binary_level(specifics[pos], op) : 0;
    if (level == 0 || level < min_level) return left;
    size_t op_index = bump();
    // The right operand binds everything tighter than this operator; equal
    // levels loop here, which makes the operators left-associative.
    if (level >= 5 && !check_not_after_operator()) return Failure{};
    Expr* right = level == 6 ? factor() : binary(level + 1);
    if (!right) return backtrack_to(op_index) ? left : nullptr;
    Expr* e = new_expr(ExprKind::BinOp, span(start));
    e->bin_op.left = left;
    e->bin_op.op = op;
    e->bin_op.right = right;
    left = e;
  }
}

// CPython 3.13 on, second pass: `a + not b`, `-not b`.
bool Parser::check_not_after_operator() {
  if (!second_pass || version < 1 || !at(KW_NOT)) return true;
  size_t start = pos;
  Expr* operand = inversion();
  pos = start;
  if (operand) return specific(locs[start], "'not' after an operator must be parenthesized");
  if (overflowed || !error_is_invalid_syntax()) return false;
  clear_error();
  return true;
}

Expr* Parser::factor() {
  uint8_t id = spec();
  if (id == PLUS || id == MINUS || id == TILDE) {
    // Iterate over a run of prefix operators, then nest the nodes from the
    // inside out, so `- - - ... x` needs no recursion of its own; the run
    // still counts towards CPython's nesting bound, one level per operator.
    size_t first = pos;
    while (spec() == PLUS || spec() == MINUS || spec() == TILDE) ++pos;
    if (!check_not_after_operator()) return Failure{};
    if (level + (pos - first) > kMaxParserLevel) {
      level += static_cast<uint32_t>(pos - first);
      Nest overflow(*this);  // records the overflow error
      level -= static_cast<uint32_t>(pos - first);
      return Failure{};
    }
    size_t run_end = pos;
    uint32_t saved = level;
    level += static_cast<uint32_t>(run_end - first);
    Expr* operand = factor();
    level = saved;
    if (!operand) return Failure{};
    const Loc& last = locs[pos - 1];
    for (size_t i = run_end; i-- > first;) {
      Expr* e = new_expr(ExprKind::UnaryOp, Loc{locs[i].line, locs[i].col, last.end_line, last.end_col});
      uint8_t op = specifics[i];
      e->unary_op.op = op == MINUS ? UnaryOperator::USub : op == PLUS ? UnaryOperator::UAdd : UnaryOperator::Invert;
      e->unary_op.operand = operand;
      operand = e;
    }
    return operand;
  }
  size_t start = pos;
  Expr* operand = id == KW_AWAIT ? await_expression() : primary();
  if (!operand) return Failure{};
  if (!at(DOUBLESTAR)) return operand;
  size_t op_index = bump();
  // CPython spends two rule levels per "**" (power, factor).
  Nest nest(*this);
  Nest nest2(*this);
  if (!nest || !nest2) return Failure{};
  Expr* right = factor();
  if (!right) return backtrack_to(op_index) ? operand : nullptr;
  Expr* e = new_expr(ExprKind::BinOp, span(start));
  e->bin_op.left = operand;
  e->bin_op.op = Operator::Pow;
  e->bin_op.right = right;
  return e;
}

// ---------------------------------------------------------------------------
// Primaries

Expr* Parser::await_expression() {
  size_t start = bump();
  size_t primary_start = pos;
  Expr* value = atom();
  if (!value) return Failure{};
  value = trailers(value, primary_start);
  if (!value) return Failure{};
  Expr* e = new_expr(ExprKind::Await, span(start));
  e->await.value = value;
  return e;
}

Expr* Parser::primary() {
  size_t start = pos;
  for (int i = 0; i < 2; ++i) {
    if (pos != shallow_at[i]) continue;
    // CPython memoizes the bracketed forms (and strings) read on the shorter
    // path, but its deeper path still reaches the atom and the look-ahead
    // that a number, a string or "..." passes.
    Kind k = kind();
    if ((k == Kind::NUMBER || k == Kind::STRING || k == Kind::FSTRING_START || k == Kind::TSTRING_START ||
         specifics[pos] == ELLIPSIS) &&
        !peak_fits(kNumberPeak)) {
      return Failure{};
    }
    uint32_t by = std::min(shallow_by[i], level);
    shallow_at[i] = SIZE_MAX;  // not again for the same primary
    level -= by;
    Expr* e = primary();
    level += by;
    shallow_at[i] = start;
    return e;
  }
  Expr* value = atom();
  if (!value) return Failure{};
  return trailers(value, start);
}

Expr* Parser::trailers(Expr* value, size_t start) {
  for (;;) {
    if (kind() != Kind::OP) return value;
    switch (specifics[pos]) {
      case DOT: {
        size_t dot = bump();
        Ident attr{};
        if (!expect_name(attr)) return backtrack_to(dot) ? value : nullptr;
        Expr* e = new_expr(ExprKind::Attribute, span(start));
        e->attribute.value = value;
        e->attribute.attr = attr;
        e->attribute.ctx = ExprContext::Load;
        value = e;
        break;
      }
      case LPAR: {
        Span<Expr*> args{};
        Span<Keyword> keywords{};
        size_t open = pos;
        bool saved_key = in_later_key;
        in_later_key = false;
        bool ok = call_arguments(args, keywords);
        in_later_key = saved_key;
        if (!ok) return backtrack_to(open) ? value : nullptr;
        Expr* e = new_expr(ExprKind::Call, span(start));
        e->call.func = value;
        e->call.args = args;
        e->call.keywords = keywords;
        value = e;
        break;
      }
      case LSQB: {
        size_t open = bump();
        Nest nest(*this);
        if (!nest) return Failure{};
        bool saved_key = in_later_key;
        in_later_key = false;
        Expr* slice = slices();
        in_later_key = saved_key;
        if (!slice) return backtrack_to(open) ? value : nullptr;
        if (!eat(RSQB)) {
          pos = open;
          return value;
        }
        Expr* e = new_expr(ExprKind::Subscript, span(start));
        e->subscript.value = value;
        e->subscript.slice = slice;
        e->subscript.ctx = ExprContext::Load;
        value = e;
        break;
      }
      default:
        return value;
    }
  }
}

// ---------------------------------------------------------------------------
// Star, yield and named expressions

Expr* Parser::star_expressions() {
  size_t start = pos;
  Expr* first = star_expression();
  if (!first) return Failure{};
  if (!at(COMMA)) return first;
  ArenaVec<Expr*> elts(arena);
  elts.push(first);
  while (eat(COMMA)) {
    if (!is_expression_start(pos)) break;
    size_t item = pos;
    WeightedNest weight(*this, kLaterStarExpressionWeight);
    if (!weight) return Failure{};
    Expr* next = star_expression();
    if (!next) {
      if (!backtrack_to(item)) return Failure{};
      break;
    }
    elts.push(next);
  }
  Expr* e = new_expr(ExprKind::Tuple, span(start));
  e->tuple.elts = elts.freeze();
  e->tuple.ctx = ExprContext::Load;
  return e;
}

Failure Parser::star_operand_error() {
  if (second_pass && version >= 1 && !overflowed && error_is_invalid_syntax())
    return error_at_furthest("Invalid star expression");
  return Failure{};
}

Expr* Parser::star_expression() {
  if (!at(STAR)) return expression();
  size_t start = bump();
  Expr* value = binary(1);
  if (!value) return Failure{};
  Expr* e = new_expr(ExprKind::Starred, span(start));
  e->starred.value = value;
  e->starred.ctx = ExprContext::Load;
  return e;
}

Expr* Parser::star_named_expression() {
  if (at(STAR)) {
    // CPython names a bad "*" only as the first item after an opening
    // bracket, where its comprehension error alternative reads it.
    WeightedNest weight(*this, kStarredItemWeight);
    if (!weight) return Failure{};
    size_t start = bump();
    Expr* value = binary(1);
    if (!value) {
      if (start == 0 || !is_open_bracket(specifics[start - 1])) return Failure{};
      // That alternative reads `"*" expression`: an operand that is an
      // expression but no bitwise-or ("[*lambda: 1]", "[*not x]") passes
      // it, and the error stays the plain one.
      if (second_pass && version >= 1 && !overflowed && error_is_invalid_syntax()) {
        ParseError saved = err;
        size_t resume = pos;
        clear_error();
        pos = start + 1;
        if (expression()) {
          pos = resume;
          return restore_error(std::move(saved));
        }
      }
      return star_operand_error();
    }
    Expr* e = new_expr(ExprKind::Starred, span(start));
    e->starred.value = value;
    e->starred.ctx = ExprContext::Load;
    return e;
  }
  if (second_pass && !check_named_expression(false)) return Failure{};
  return named_expression_arg();
}

Expr* Parser::yield_expression() {
  size_t start = bump();
  if (eat(KW_FROM)) {
    // CPython reads the operand of "yield from" as an expression, one rule
    // above the star_expressions of a plain "yield".
    StatementAdjust adjust(*this, statement_adjust - 1);
    Expr* value = expression();
    if (!value) return Failure{};
    Expr* e = new_expr(ExprKind::YieldFrom, span(start));
    e->yield_from.value = value;
    return e;
  }
  StatementAdjust adjust(*this, statement_adjust + 1);
  Expr* value = nullptr;
  if (is_expression_start(pos)) {
    value = star_expressions();
    if (!value) return Failure{};
  } else if (!absent_value_fits()) {
    return Failure{};
  }
  Expr* e = new_expr(ExprKind::Yield, span(start));
  e->yield.value = value;
  return e;
}

Expr* Parser::named_expression_arg() {
  size_t i = pos;
  if (!at_name() || spec_at(i + 1) != COLONEQUAL) {
    Expr* e = expression();
    if (e && at(COLONEQUAL)) return error("invalid syntax");
    return e;
  }
  Nest nest(*this);
  if (!nest) return Failure{};
  Expr* target = new_name(i, ExprContext::Store);
  pos += 2;
  Expr* value = expression();
  if (!value) return Failure{};
  Expr* e = new_expr(ExprKind::NamedExpr, span(i));
  e->named_expr.target = target;
  e->named_expr.value = value;
  return e;
}

}  // namespace tw::parse
