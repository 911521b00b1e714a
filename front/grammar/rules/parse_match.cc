// Match statements and patterns.
//
// `match` is a soft keyword: a line that begins with it is a match statement
// only when a subject, ":" and a line break follow. Patterns follow CPython's
// grammar rule by rule, alternatives in its order, so that a refused pattern
// fails at the same furthest token; closed patterns are memoised per token,
// as in CPython, so nested brackets cost linear time. A few errors are raised
// while a pattern parses (a complex literal with the wrong parts, a bad
// "as" target); `pattern_raised` then stops every alternative.
#include <string>

#include "front/grammar/parser.h"

namespace tw::parse {

namespace {

// True only for a Constant node whose value kind is Complex; signed_sum uses it to require a real
// left part and an imaginary right part in a complex literal.
bool is_imaginary(const Expr* e) {
  return e->kind == ExprKind::Constant && e->constant.value.kind == ConstantKind::Complex;
}

}  // namespace

// Allocates a pattern with only its kind and location set; each caller fills the fields of that
// kind afterwards.
Pattern* Parser::new_pattern(PatternKind kind, const Loc& loc) {
  Pattern* p = make<Pattern>();
  p->kind = kind;
  p->loc = loc;
  return p;
}

// Returns 1 after pushing a Match statement onto body, 0 when the line is not a match statement
// (pos is back on the "match" token, so the caller reads the line as ordinary code), and -1 once
// an error is recorded. Declining is possible only until ":" and the line break are seen; from the
// indented block on, any failure is an error.
int Parser::try_match_statement(StmtList& body) {
  const size_t m = pos;
  // One token of lookahead rules out lines where "match" is used as a plain name, such as `match =
  // 1`, `match.x`, `match, y = t` or `match: int`.
  Kind nk = kind_at(m + 1);
  uint8_t nid = specifics[m + 1];
  if (nk == Kind::NEWLINE || nk == Kind::ENDMARKER) return 0;
  if (nk == Kind::OP && (nid == RPAR || nid == COMMA || nid == DOT || nid == COLON || nid == SEMI || nid == EQUAL ||
                         nid == RSQB || nid == RBRACE)) {
    return 0;
  }
  // Clears any error the tentative subject parse left and rewinds to the keyword, so nothing of
  // the attempt survives when the line is read again another way.
  auto decline = [&]() {
    clear_error();
    pos = m;
    return 0;
  };
  ++pos;
  const size_t subject_start = pos;
  Expr* subject = nullptr;
  {
    StatementAdjust adjust(*this, kMatchSubjectAdjust);
    subject = star_named_expression();
  }
  // An overflow is passed up as -1 rather than declined, so hitting the nesting limit is never
  // hidden by re-reading the line as an expression.
  if (!subject) return overflowed ? -1 : decline();
  // A comma makes the subject a Tuple: `match a, *b:` gives Tuple(a, Starred b). The loop stops at
  // ":" or at a token that cannot begin an expression, so `match a,:` gives a one-element tuple.
  if (at(COMMA)) {
    ArenaVec<Expr*> elts(arena);
    elts.push(subject);
    while (eat(COMMA)) {
      if (at(COLON) || !is_expression_start(pos)) break;
      StatementAdjust adjust(*this, kLaterMatchSubjectAdjust);
      Expr* e = star_named_expression();
      if (!e) return overflowed ? -1 : decline();
      elts.push(e);
    }
    Expr* t = new_expr(ExprKind::Tuple, span(subject_start));
    t->tuple.elts = elts.freeze();
    t->tuple.ctx = ExprContext::Load;
    subject = t;
  } else if (subject->kind == ExprKind::Starred) {
    return decline();
  }
  // On the first pass a missing ":" always declines; the second pass reports "expected ':'" only
  // when the line ends right after the subject, as in a bare `match x`.
  if (!at(COLON)) {
    if (second_pass && kind() == Kind::NEWLINE) {
      error("expected ':'");
      return -1;
    }
    return decline();
  }
  // The ":" must be followed at once by NEWLINE, so `match x: pass` on one line is declined; the
  // += 2 skips both tokens.
  if (kind_at(pos + 1) != Kind::NEWLINE) return decline();
  pos += 2;
  // The first pass records plain invalid syntax; the second names the line of the "match" keyword,
  // taken from locs[m].
  if (kind() != Kind::INDENT) {
    if (!second_pass) {
      error("invalid syntax");
      return -1;
    }
    error("expected an indented block after 'match' statement on line " + std::to_string(locs[m].line));
    return -1;
  }
  ++pos;
  // The memo is keyed only by token index, so it is emptied before each statement's cases; a
  // result stored while other code, or the other pass, parsed the same tokens is then never
  // reused.
  closed_memo.clear();
  ArenaVec<MatchCase> cases(arena);
  while (at(SOFT_CASE)) {
    const size_t c = bump();
    MatchCase mc{};
    // Reset per case, so an error raised inside an earlier case cannot stop this case's
    // alternatives; a null pattern with no raised error and no overflow gets a generic invalid
    // syntax.
    pattern_raised = false;
    mc.pattern = case_patterns();
    if (!mc.pattern) {
      if (!pattern_raised && !overflowed) error("invalid syntax");
      return -1;
    }
    if (eat(KW_IF)) {
      if (second_pass && !check_named_expression(false)) return -1;
      mc.guard = named_expression_arg();
      if (!mc.guard) return -1;
    }
    if (!expect_colon(false)) return -1;
    if (!block(mc.body, "'case' statement", c)) return -1;
    cases.push(mc);
  }
  // The block needs at least one case and must close with DEDENT right after the last one; any
  // other statement inside it is invalid syntax.
  if (cases.empty() || kind() != Kind::DEDENT) {
    error("invalid syntax");
    return -1;
  }
  ++pos;
  Stmt* s = new_stmt(StmtKind::Match, join(locs[m], last_content_end()));
  s->match.subject = subject;
  s->match.cases = cases.freeze();
  body.push(s);
  return 1;
}

// patterns: open_sequence_pattern | pattern
Pattern* Parser::case_patterns() {
  // The first item is read with maybe_star_pattern; a comma after it makes an open sequence, `case
  // a, *rest:` giving MatchSequence(a, MatchStar rest). Otherwise the tokens are read again
  // through pattern(), which takes no "*", so `case *x:` fails. The second read reaches the same
  // closed_memo entries, so it costs no extra parsing.
  const size_t start = pos;
  Pattern* first = maybe_star_pattern();
  if (pattern_raised || overflowed) return nullptr;
  if (first && at(COMMA)) {
    ArenaVec<Pattern*> items(arena);
    items.push(first);
    ++pos;
    if (!maybe_sequence_pattern(items)) return nullptr;
    Pattern* p = new_pattern(PatternKind::MatchSequence, span(start));
    p->match_sequence.patterns = items.freeze();
    return p;
  }
  pos = start;
  return pattern();
}

// ','.maybe_star_pattern+ ','?  (optional: appends nothing when absent)
bool Parser::maybe_sequence_pattern(ArenaVec<Pattern*>& items) {
  // Each round reads an item and then a comma; a missing item rewinds and still succeeds, so `[a,
  // b,]` and `[]` are accepted. Returns false only after a raised error or an overflow.
  for (;;) {
    const size_t before = pos;
    Pattern* p = maybe_star_pattern();
    if (!p) {
      if (pattern_raised || overflowed) return false;
      pos = before;
      return true;
    }
    items.push(p);
    const size_t comma = pos;
    if (!eat(COMMA)) return true;
    (void)comma;
  }
}

Pattern* Parser::maybe_star_pattern() {
  // "*_" gives an unnamed MatchStar and "*name" a named one; any other token after "*" rewinds to
  // the star and fails without an error, as in `*a.b`.
  if (at(STAR)) {
    const size_t s = pos;
    ++pos;
    if (at(SOFT_UNDERSCORE)) {
      ++pos;
      Pattern* p = new_pattern(PatternKind::MatchStar, span(s));
      return p;
    }
    Ident name{};
    if (capture_target(name)) {
      Pattern* p = new_pattern(PatternKind::MatchStar, span(s));
      p->match_star.name = name;
      return p;
    }
    pos = s;
    return nullptr;
  }
  return pattern();
}

// !"_" NAME !('.' | '(' | '=')
bool Parser::capture_target(Ident& out) {
  // A name followed by ".", "(" or "=" is left for the value, class or keyword-pattern rules, so
  // `Point(` and `x=` are refused here. pos advances by one token only on success.
  if (at(SOFT_UNDERSCORE) || !at_name()) return false;
  uint8_t next = spec_at(pos + 1);
  if (next == DOT || next == LPAR || next == EQUAL) return false;
  out = ident_at(pos);
  ++pos;
  return true;
}

Pattern* Parser::pattern() {
  // When the Nest guard refuses, null is returned before any token is read.
  Nest nest(*this);
  if (!nest) return nullptr;
  const size_t start = pos;
  Pattern* p = or_pattern();
  if (!p) return nullptr;
  // `case [a] as b` gives MatchAs(pattern [a], name b).
  if (!at(KW_AS)) return p;
  const size_t as = pos;
  ++pos;
  Ident name{};
  const size_t target = pos;
  if (capture_target(name)) {
    Pattern* a = new_pattern(PatternKind::MatchAs, span(start));
    a->match_as.pattern = p;
    a->match_as.name = name;
    return a;
  }
  // Only the second pass diagnoses a bad target: "_" raises at once; a non-name that parses as an
  // expression raises at that expression, with the generic message when version is below 2 and the
  // expression's name otherwise. When the expression fails with plain invalid syntax, the error is
  // cleared and parsing goes on as if "as" were absent.
  if (second_pass) {
    pos = target;
    if (at(SOFT_UNDERSCORE)) {
      pattern_raised = true;
      return error("cannot use '_' as a target");
    }
    if (!at_name()) {
      Expr* e = expression();
      if (!e && !error_is_invalid_syntax()) {
        pattern_raised = true;
        return nullptr;
      }
      if (e) {
        pattern_raised = true;
        if (version < 2) return specific(e->loc, "invalid pattern target");
        std::string m = "cannot use ";
        m += expr_name(e);
        m += " as pattern target";
        return specific(e->loc, std::move(m));
      }
      if (overflowed) return nullptr;
      clear_error();
    }
  }
  // Without a usable target, pos goes back to "as" and the or-pattern is returned alone, so the
  // enclosing rule fails at the "as" token.
  pos = as;
  return p;
}

// `1 | 2 | 3` gives MatchOr with three alternatives. If a "|" is not followed by a closed pattern,
// pos rewinds to that bar and the alternatives read so far are kept, leaving the caller to fail on
// the "|".
Pattern* Parser::or_pattern() {
  const size_t start = pos;
  Pattern* first = closed_pattern();
  if (!first) return nullptr;
  if (!at(VBAR)) return first;
  ArenaVec<Pattern*> alts(arena);
  alts.push(first);
  while (at(VBAR)) {
    const size_t bar = pos;
    ++pos;
    Pattern* p = closed_pattern();
    if (!p) {
      if (pattern_raised || overflowed) return nullptr;
      pos = bar;
      break;
    }
    alts.push(p);
  }
  // Reached when the first "|" had no closed pattern after it; the lone pattern is returned
  // unwrapped.
  if (alts.size() == 1) return first;
  Pattern* o = new_pattern(PatternKind::MatchOr, span(start));
  o->match_or.patterns = alts.freeze();
  return o;
}

// The memo maps a start index to (pattern, end index); failures are stored too, with the end equal
// to the start. A hit restores pos to the stored end. Nothing is stored after a raised error or an
// overflow, since both stop every alternative anyway.
Pattern* Parser::closed_pattern() {
  const size_t start = pos;
  auto it = closed_memo.find(start);
  if (it != closed_memo.end()) {
    pos = it->second.second;
    return it->second.first;
  }
  Pattern* p = closed_pattern_raw();
  if (pattern_raised || overflowed) return nullptr;
  if (!p) pos = start;
  closed_memo.emplace(start, std::make_pair(p, pos));
  return p;
}

// A number, or "-" number (NUMBER tokens become constants through atom()).
Expr* Parser::signed_number() {
  // A "-" not followed by NUMBER is un-read and the call fails quietly; `-3` gives UnaryOp(USub,
  // 3). A NUMBER that atom() refuses counts as a raised error.
  const size_t start = pos;
  bool minus = eat(MINUS);
  if (kind() != Kind::NUMBER) {
    pos = start;
    return nullptr;
  }
  Expr* n = atom();
  if (!n) {
    pattern_raised = true;
    return nullptr;
  }
  if (!minus) return n;
  Expr* u = new_expr(ExprKind::UnaryOp, span(start));
  u->unary_op.op = UnaryOperator::USub;
  u->unary_op.operand = n;
  return u;
}

// signed_number !('+' | '-') | complex_number; raises CPython's complex
// literal errors.
Expr* Parser::signed_sum() {
  // `1 + 2j` gives BinOp(1, Add, 2j) and `-1 - 2j` gives BinOp(UnaryOp(USub, 1), Sub, 2j). An
  // imaginary left part (`1j + 2`) raises at the left number and a real right part (`1 + 2`) at
  // the right one. A sign not followed by NUMBER rewinds to start, dropping the left number too.
  const size_t start = pos;
  Expr* left = signed_number();
  if (!left) return nullptr;
  if (!at(PLUS) && !at(MINUS)) return left;
  const Expr* real = left->kind == ExprKind::UnaryOp ? left->unary_op.operand : left;
  if (is_imaginary(real)) {
    pattern_raised = true;
    return specific(real->loc, "real number required in complex literal");
  }
  bool plus = at(PLUS);
  ++pos;
  if (kind() != Kind::NUMBER) {
    pos = start;
    return nullptr;
  }
  Expr* right = atom();
  if (!right) {
    pattern_raised = true;
    return nullptr;
  }
  if (!is_imaginary(right)) {
    pattern_raised = true;
    return specific(right->loc, "imaginary number required in complex literal");
  }
  Expr* b = new_expr(ExprKind::BinOp, span(start));
  b->bin_op.left = left;
  b->bin_op.op = plus ? Operator::Add : Operator::Sub;
  b->bin_op.right = right;
  return b;
}

Pattern* Parser::value_pattern_from_expression() {
  const size_t start = pos;
  Expr* v = signed_sum();
  if (!v) return nullptr;
  Pattern* p = new_pattern(PatternKind::MatchValue, span(start));
  p->match_value.value = v;
  return p;
}

// name_or_attr: NAME ('.' NAME)*
Expr* Parser::name_or_attr() {
  // `a.b.c` gives Attribute(Attribute(Name a, b), c), each node spanning from the first name. A
  // dot not followed by a name ends the chain and is left unread.
  if (!at_name()) return nullptr;
  const size_t start = pos;
  Expr* e = new_expr(ExprKind::Name, locs[pos]);
  e->name.id = ident_at(pos);
  e->name.ctx = ExprContext::Load;
  ++pos;
  while (at(DOT) && is_name_at(pos + 1)) {
    ++pos;
    Expr* a = new_expr(ExprKind::Attribute, locs[start]);
    a->attribute.value = e;
    a->attribute.attr = ident_at(pos);
    a->attribute.ctx = ExprContext::Load;
    ++pos;
    a->loc = span(start);
    e = a;
  }
  return e;
}

Pattern* Parser::closed_pattern_raw() {
  const size_t start = pos;
  Kind k = kind();
  uint8_t id = specifics[pos];
  // literal_pattern
  if (k == Kind::NUMBER || id == MINUS) return value_pattern_from_expression();
  if (k == Kind::STRING || k == Kind::FSTRING_START || k == Kind::TSTRING_START) {
    Expr* s = strings();
    if (!s) {
      pattern_raised = true;
      return nullptr;
    }
    Pattern* p = new_pattern(PatternKind::MatchValue, s->loc);
    p->match_value.value = s;
    return p;
  }
  if (id == KW_NONE || id == KW_TRUE || id == KW_FALSE) {
    ++pos;
    Pattern* p = new_pattern(PatternKind::MatchSingleton, locs[start]);
    p->match_singleton.value =
        Constant::of(id == KW_NONE ? ConstantKind::None : id == KW_TRUE ? ConstantKind::True : ConstantKind::False);
    return p;
  }
  // The alternatives run in order: capture name, then "_", then a dotted name, which becomes a
  // class pattern before "(" or a value pattern otherwise.
  if (k == Kind::NAME) {
    // capture_pattern, wildcard_pattern
    Ident name{};
    if (capture_target(name)) {
      Pattern* p = new_pattern(PatternKind::MatchAs, locs[start]);
      p->match_as.name = name;
      return p;
    }
    if (at(SOFT_UNDERSCORE)) {
      ++pos;
      return new_pattern(PatternKind::MatchAs, locs[start]);
    }
    // value_pattern: attr !('.' | '(' | '='); class_pattern
    Expr* cls = name_or_attr();
    if (!cls) return nullptr;
    if (at(LPAR)) return class_pattern(start, cls);
    // A bare Name reaches this line only when followed by ".", "(" or "=", so it is refused; a
    // dotted name before "=" is refused too, so a keyword item such as `a.b=1` is not read as a
    // value.
    if (cls->kind != ExprKind::Attribute || at(EQUAL)) return nullptr;
    Pattern* p = new_pattern(PatternKind::MatchValue, cls->loc);
    p->match_value.value = cls;
    return p;
  }
  // For "(" the group form `(p)` is tried first; if it fails without a raised error, pos returns
  // past "(" and the sequence form is tried.
  if (id == LPAR || id == LSQB) {
    uint8_t close = id == LPAR ? RPAR : RSQB;
    ++pos;
    if (id == LPAR) {
      // group_pattern: '(' pattern ')'
      Pattern* g = pattern();
      if (g && eat(RPAR)) return g;
      if (pattern_raised || overflowed) return nullptr;
      pos = start + 1;
    }
    ArenaVec<Pattern*> items(arena);
    if (id == LSQB) {
      if (!maybe_sequence_pattern(items)) return nullptr;
    } else {
      // '(' open_sequence_pattern? ')': one item needs its comma
      const size_t s = pos;
      // Inside parentheses the first item needs its comma: `(a,)` is a one-item sequence and `()`
      // is empty. For `(*a)` pos rewinds to the star, so the closing check then fails.
      Pattern* first = maybe_star_pattern();
      if (pattern_raised || overflowed) return nullptr;
      if (first && eat(COMMA)) {
        items.push(first);
        if (!maybe_sequence_pattern(items)) return nullptr;
      } else {
        pos = s;
      }
    }
    if (!eat(close)) return nullptr;
    Pattern* p = new_pattern(PatternKind::MatchSequence, span(start));
    p->match_sequence.patterns = items.freeze();
    return p;
  }
  if (id == LBRACE) return mapping_pattern();
  return nullptr;
}

// An item is a keyword pattern when a NAME is followed by "=": `Point(1, y=2)` gives patterns [1],
// kwd_attrs [y], kwd_patterns [2]. A trailing comma is accepted, because the loop then sees ")". A
// positional item after a keyword fails quietly on the first pass and raises at that item on the
// second.
Pattern* Parser::class_pattern(size_t start, Expr* cls) {
  ++pos;  // "("
  ArenaVec<Pattern*> positional(arena);
  ArenaVec<Ident> kwd_attrs(arena);
  ArenaVec<Pattern*> kwd_patterns(arena);
  while (!at(RPAR)) {
    if (at_name() && spec_at(pos + 1) == EQUAL) {
      Ident name = ident_at(pos);
      pos += 2;
      Pattern* v = pattern();
      if (!v) return nullptr;
      kwd_attrs.push(name);
      kwd_patterns.push(v);
    } else {
      Pattern* v = pattern();
      if (!v) return nullptr;
      if (!kwd_attrs.empty()) {
        if (!second_pass) return nullptr;
        // CPython 3.13 and later read the whole positional run before they
        // complain (and so may meet the end of an unclosed bracket); 3.12
        // stops at the first.
        while (version >= 1 && eat(COMMA)) {
          const size_t before = pos;
          if (!pattern()) {
            if (pattern_raised || overflowed) return nullptr;
            pos = before;
            break;
          }
        }
        pattern_raised = true;
        return specific(v->loc, "positional patterns follow keyword patterns");
      }
      positional.push(v);
    }
    if (!eat(COMMA)) break;
  }
  if (!eat(RPAR)) return nullptr;
  Pattern* p = new_pattern(PatternKind::MatchClass, span(start));
  p->match_class.cls = cls;
  p->match_class.patterns = positional.freeze();
  p->match_class.kwd_attrs = kwd_attrs.freeze();
  p->match_class.kwd_patterns = kwd_patterns.freeze();
  return p;
}

// `{"a": 1, **rest}` gives keys ["a"], patterns [1] and rest named "rest". "**" must name a
// capture target and ends the items, with an optional comma after it; any token other than "}"
// after that fails. A bare name key such as `{x: 1}` is refused, whereas a dotted name is
// accepted.
Pattern* Parser::mapping_pattern() {
  const size_t start = pos;
  ++pos;  // "{"
  ArenaVec<Expr*> keys(arena);
  ArenaVec<Pattern*> values(arena);
  Ident rest{};
  while (!at(RBRACE)) {
    if (eat(DOUBLESTAR)) {
      if (!capture_target(rest)) return nullptr;
      eat(COMMA);
      break;
    }
    // key: literal_expr | attr
    Expr* key = nullptr;
    Kind k = kind();
    uint8_t id = specifics[pos];
    if (k == Kind::NUMBER || id == MINUS) {
      key = signed_sum();
    } else if (k == Kind::STRING || k == Kind::FSTRING_START || k == Kind::TSTRING_START) {
      key = strings();
      if (!key) pattern_raised = true;
    } else if (id == KW_NONE || id == KW_TRUE || id == KW_FALSE) {
      key = atom();
    } else {
      key = name_or_attr();
      if (key && key->kind != ExprKind::Attribute) return nullptr;
    }
    if (!key) return nullptr;
    if (!eat(COLON)) return nullptr;
    Pattern* v = pattern();
    if (!v) return nullptr;
    keys.push(key);
    values.push(v);
    if (!eat(COMMA)) break;
  }
  if (!eat(RBRACE)) return nullptr;
  Pattern* p = new_pattern(PatternKind::MatchMapping, span(start));
  p->match_mapping.keys = keys.freeze();
  p->match_mapping.patterns = values.freeze();
  p->match_mapping.rest = rest;
  return p;
}

}  // namespace tw::parse
