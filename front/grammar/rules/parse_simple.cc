// Simple statements and imports: one logical line of statements separated by
// ";" (expression statements, assignments, the keyword statements), and the
// two import forms.
#include <optional>
#include <string>

#include "front/grammar/parser.h"

namespace tw::parse {

namespace {

// Maps each augmented-assignment token id to the binary operator stored in AugAssign, for example
// DOUBLESLASHEQUAL to FloorDiv; for any other id it returns false and leaves op unset.
bool aug_operator(uint8_t id, Operator& op) {
  switch (id) {
    case PLUSEQUAL: op = Operator::Add; return true;
    case MINEQUAL: op = Operator::Sub; return true;
    case STAREQUAL: op = Operator::Mult; return true;
    case SLASHEQUAL: op = Operator::Div; return true;
    case PERCENTEQUAL: op = Operator::Mod; return true;
    case AMPEREQUAL: op = Operator::BitAnd; return true;
    case VBAREQUAL: op = Operator::BitOr; return true;
    case CIRCUMFLEXEQUAL: op = Operator::BitXor; return true;
    case LEFTSHIFTEQUAL: op = Operator::LShift; return true;
    case RIGHTSHIFTEQUAL: op = Operator::RShift; return true;
    case DOUBLESTAREQUAL: op = Operator::Pow; return true;
    case DOUBLESLASHEQUAL: op = Operator::FloorDiv; return true;
    case ATEQUAL: op = Operator::MatMult; return true;
    default: return false;
  }
}

}  // namespace

// Predicts from the single token at i whether an expression can begin there, without parsing.
// Plain names and soft keywords qualify, but among hard keywords only the literals, await, lambda
// and not do; "*" qualifies only when star is set. "yield" is not counted.
bool Parser::is_expression_start(size_t i, bool star) {
  Kind k = kind_at(i);
  uint8_t id = specifics[i];
  switch (k) {
    case Kind::NUMBER:
    case Kind::STRING:
    case Kind::FSTRING_START:
    case Kind::TSTRING_START:
      return true;
    case Kind::NAME:
      return !is_hard_keyword(id) || id == KW_FALSE || id == KW_NONE || id == KW_TRUE || id == KW_AWAIT ||
             id == KW_LAMBDA || id == KW_NOT;
    case Kind::OP:
      return id == LPAR || id == LSQB || id == LBRACE || id == PLUS || id == MINUS || id == TILDE ||
             id == ELLIPSIS || (star && id == STAR);
    default:
      return false;
  }
}

// After the statements, a NEWLINE is consumed and an ENDMARKER is left in place; any other token
// is invalid syntax. `a; b;` reads two statements and then stops at the line end.
bool Parser::simple_statements(StmtList& body) {
  Stmt* s = simple_statement();
  if (!s) return false;
  body.push(s);
  while (eat(SEMI)) {
    // CPython reads a line with ";" a second time, through a list rule that
    // puts the statements after the first two levels deeper; after a final
    // ";" it tries one more statement there, which fails at once.
    WeightedNest nest(*this, kLaterStatementWeight);
    if (!nest) return false;
    Kind k = kind();
    if (k == Kind::NEWLINE || k == Kind::ENDMARKER) {
      if (!peak_fits(1 + kStatementPeak)) return false;
      break;
    }
    s = simple_statement();
    if (!s) return false;
    body.push(s);
  }
  Kind k = kind();
  if (k == Kind::NEWLINE) {
    ++pos;
    return true;
  }
  if (k == Kind::ENDMARKER) return true;
  return error("invalid syntax");
}

// The value after "=" (or an augmented operator, or an annotation's "=") may be a bare yield
// expression, which star_expressions alone does not read.
Expr* Parser::assignment_value() {
  if (at(KW_YIELD)) return yield_expression();
  return star_expressions();
}

Stmt* Parser::simple_statement() {
  Nest nest(*this);
  if (!nest) return nullptr;
  const size_t first = pos;
  // A line that does not start with a NAME token can only be an expression statement or an
  // assignment.
  if (kind() != Kind::NAME) return expression_statement();
  // CPython tries an assignment and then an expression statement before the
  // keyword statements; the expression fails at the keyword's atom.
  if (is_keyword_statement(specifics[pos]) && !absent_value_fits()) return nullptr;
  switch (specifics[pos]) {
    case KW_PASS:
    case KW_BREAK:
    case KW_CONTINUE: {
      uint8_t id = specifics[pos];
      bump();
      return new_stmt(id == KW_PASS ? StmtKind::Pass : id == KW_BREAK ? StmtKind::Break : StmtKind::Continue,
                      span(first));
    }
    case KW_GLOBAL: return global_statement(false);
    case KW_NONLOCAL: return global_statement(true);
    // `return` leaves value null and `return a, b` stores a Tuple. When no expression can start,
    // absent_value_fits must still hold or the statement fails.
    case KW_RETURN: {
      bump();
      Expr* value = nullptr;
      {
        StatementAdjust adjust(*this, kReturnAdjust);
        if (is_expression_start(pos)) {
          value = star_expressions();
          if (!value) return nullptr;
        } else if (!absent_value_fits()) {
          return nullptr;
        }
      }
      Stmt* s = new_stmt(StmtKind::Return, span(first));
      s->return_.value = value;
      return s;
    }
    case KW_RAISE: {
      bump();
      Expr* exc = nullptr;
      Expr* cause = nullptr;
      // "from" is looked for only after an exception; `raise from x` gives a Raise with no
      // exception and leaves "from" for simple_statements to refuse.
      if (is_expression_start(pos)) {
        {
          StatementAdjust adjust(*this, kRaiseExceptionAdjust);
          exc = expression();
        }
        if (!exc) return nullptr;
        if (eat(KW_FROM)) {
          cause = expression();
          if (!cause) return nullptr;
        }
      }
      Stmt* s = new_stmt(StmtKind::Raise, span(first));
      s->raise.exc = exc;
      s->raise.cause = cause;
      return s;
    }
    case KW_ASSERT: {
      bump();
      Expr* test = nullptr;
      {
        StatementAdjust adjust(*this, kAssertTestAdjust);
        test = expression();
      }
      if (!test) return nullptr;
      Expr* msg = nullptr;
      if (eat(COMMA)) {
        msg = expression();
        if (!msg) return nullptr;
      }
      Stmt* s = new_stmt(StmtKind::Assert, span(first));
      s->assert_.test = test;
      s->assert_.msg = msg;
      return s;
    }
    case KW_DEL: return del_statement();
    case KW_IMPORT: return import_statement();
    case KW_FROM: return from_statement();
    // Only `type NAME =` or `type NAME [` is an alias; `type = 1` and `type(x)` stay expression
    // statements.
    case SOFT_TYPE: {
      bool alias = kind_at(pos + 1) == Kind::NAME;
      if (alias) {
        uint8_t next = spec_at(pos + 2);
        alias = next == EQUAL || next == LSQB;
      }
      if (alias) return type_alias();
      return expression_statement();
    }
    default: return expression_statement();
  }
}

Stmt* Parser::global_statement(bool nonlocal) {
  const size_t first = bump();
  ArenaVec<Ident> names(arena);
  // At least one name is required; expect_name reports the failure when a name is missing.
  do {
    Ident n{};
    if (!expect_name(n)) return nullptr;
    names.push(n);
  } while (eat(COMMA));
  Stmt* s = new_stmt(nonlocal ? StmtKind::Nonlocal : StmtKind::Global, span(first));
  if (nonlocal) {
    s->nonlocal.names = names.freeze();
  } else {
    s->global.names = names.freeze();
  }
  return s;
}

Stmt* Parser::del_statement() {
  const size_t first = bump();
  ArenaVec<Expr*> targets(arena);
  bool targets_ok = true;
  bool bad_target = false;  // parsed, but not deletable
  for (;;) {
    // Each target must accept Del context. A comma ends the list when what follows cannot start an
    // expression, so `del a, b,` is accepted with its trailing comma consumed.
    Expr* t = binary(1);
    if (!t) {
      targets_ok = false;
      break;
    }
    if (!set_context(t, ExprContext::Del)) {
      targets_ok = false;
      bad_target = true;
      break;
    }
    targets.push(t);
    if (!at(COMMA) || !is_expression_start(pos + 1)) {
      eat(COMMA);
      break;
    }
    ++pos;
  }
  auto statement = [&]() {
    Stmt* s = new_stmt(StmtKind::Delete, span(first));
    s->delete_.targets = targets.freeze();
    return s;
  };
  if (targets_ok && (at(SEMI) || kind() == Kind::NEWLINE)) return statement();
  // On the first pass, or after an overflow, the targets read so far make the statement and the
  // caller refuses whatever follows; an undeletable target is demoted instead.
  if (!second_pass || overflowed) {
    if (targets_ok) return statement();  // what follows is refused by the caller
    return bad_target ? demote_current() : Failure{};
  }
  // CPython's del statement wants its targets followed by ";" or the line
  // end; otherwise its second pass reads the whole as star_expressions and
  // names the first target that cannot be deleted (`del a, f() == 1`).
  std::optional<ParseError> saved;
  if (!targets_ok) saved = err;
  const size_t end = pos;
  clear_error();
  // The line is read again after the keyword as one star_expressions, so set_context can report
  // the first target that cannot be deleted. When it finds nothing, the saved error comes back, or
  // the statement ends at the recorded end.
  pos = first + 1;
  Expr* all = star_expressions();
  if (!all && !error_is_invalid_syntax()) return nullptr;
  if (all && !set_context(all, ExprContext::Del)) return nullptr;
  if (overflowed) return nullptr;
  clear_error();
  if (saved) return restore_error(std::move(*saved));
  pos = end;
  return statement();
}

namespace {

// Levels CPython's assignment-target path spares a bracket (measured):
// at the start of a statement, at the primary after an opening parenthesis
// there (read through "(" single_target ")"), after a leading "*" (a
// starred target), and at the value after an "=".
constexpr uint32_t kShallowStatementStart = 19;
constexpr uint32_t kShallowInnerParen = 27;
constexpr uint32_t kShallowAfterStar = 9;
constexpr uint32_t kShallowAssignedValue = 18;

}  // namespace

Stmt* Parser::expression_statement() {
  // Saves both shallow slots and writes them back in its destructor, so the settings made below
  // never outlive this call, on early returns included.
  struct Restore {
    Parser& p;
    size_t at[2];
    uint32_t by[2];
    explicit Restore(Parser& parser)
        : p(parser), at{parser.shallow_at[0], parser.shallow_at[1]}, by{parser.shallow_by[0], parser.shallow_by[1]} {}
    ~Restore() {
      for (int i = 0; i < 2; ++i) {
        p.shallow_at[i] = at[i];
        p.shallow_by[i] = by[i];
      }
    }
  } restore(*this);
  const size_t first = pos;
  // Slot 0 gives the statement's first token its allowance; slot 1 covers the token after a
  // leading "(" or "*", and SIZE_MAX marks slot 1 unused. The size check keeps first + 1 inside
  // the token array.
  shallow_at[0] = first;
  shallow_by[0] = kShallowStatementStart;
  shallow_at[1] = SIZE_MAX;
  if (first + 1 < specifics.size()) {
    if (specifics[first] == LPAR) {
      shallow_at[1] = first + 1;
      shallow_by[1] = kShallowInnerParen;
    } else if (specifics[first] == STAR) {
      shallow_at[1] = first + 1;
      shallow_by[1] = kShallowAfterStar;
    }
  }
  if (second_pass && !check_named_expression(true)) return nullptr;
  Expr* e = nullptr;
  if (at(KW_YIELD)) {
    StatementAdjust adjust(*this, kYieldStatementAdjust);
    e = yield_expression();
  } else if (at_name() && spec_at(pos + 1) == COLON) {
    // CPython's first assignment form reads `NAME ':'` as two tokens, not
    // as an expression (which would count the expression rules' levels).
    e = new_name(pos, ExprContext::Load);
    ++pos;
  } else {
    e = star_expressions();
  }
  if (!e) return nullptr;
  uint8_t id = spec();
  Operator op;
  if (id == COLON) {
    // Annotated assignment.
    int64_t simple = (e->kind == ExprKind::Name && specifics[first] != LPAR) ? 1 : 0;
    const char* bad = nullptr;
    switch (e->kind) {
      case ExprKind::Name:
      case ExprKind::Attribute:
      case ExprKind::Subscript:
        break;
      case ExprKind::Starred: return error("invalid syntax");
      case ExprKind::List: bad = "only single target (not list) can be annotated"; break;
      case ExprKind::Tuple: bad = "only single target (not tuple) can be annotated"; break;
      default: bad = "illegal target for annotation"; break;
    }
    // The first pass records plain invalid syntax. The second pass parses the annotation, rewinds
    // to ":" and reports the message at the target, as in `a, b: int`; if the annotation itself
    // fails, plain invalid syntax is recorded instead.
    if (bad) {
      if (!second_pass) return error("invalid syntax");
      const size_t colon = pos;
      ++pos;
      Expr* probe = expression();
      pos = colon;
      if (!probe) {
        clear_error();
        return error("invalid syntax");
      }
      return specific(e->loc, bad);
    }
    if (!set_context(e, ExprContext::Store)) {
      if (!second_pass) return error("invalid syntax");
      return nullptr;
    }
    ++pos;
    Expr* annotation = nullptr;
    {
      StatementAdjust adjust(*this, kAnnotationAdjust);
      annotation = expression();
    }
    if (!annotation) return nullptr;
    Expr* value = nullptr;
    if (eat(EQUAL)) {
      StatementAdjust adjust(*this, kAnnotatedValueAdjust);
      value = assignment_value();
      if (!value) return nullptr;
    }
    Stmt* s = new_stmt(StmtKind::AnnAssign, span(first));
    s->ann_assign.target = e;
    s->ann_assign.annotation = annotation;
    s->ann_assign.value = value;
    s->ann_assign.simple = simple;
    return s;
  }
  if (aug_operator(id, op)) {
    // A target other than a name, attribute or subscript is demoted with its expression name in
    // the message, as in `f() += 1`.
    if (e->kind != ExprKind::Name && e->kind != ExprKind::Attribute && e->kind != ExprKind::Subscript) {
      std::string m = "'";
      m += expr_name(e);
      m += "' is an illegal expression for augmented assignment";
      return demote(e->loc, std::move(m));
    }
    if (!set_context(e, ExprContext::Store)) {
      if (!second_pass) return error("invalid syntax");
      return nullptr;
    }
    ++pos;
    Expr* value = nullptr;
    {
      StatementAdjust adjust(*this, kAugmentedValueAdjust);
      value = assignment_value();
    }
    if (!value) return nullptr;
    Stmt* s = new_stmt(StmtKind::AugAssign, span(first));
    s->aug_assign.target = e;
    s->aug_assign.op = op;
    s->aug_assign.value = value;
    return s;
  }
  // `a = b = c` gives parts [a, b, c] and starts holding their first tokens. Each value read after
  // "=" moves slot 0 to its own start and disables slot 1.
  if (id == EQUAL) {
    ArenaVec<Expr*> parts(arena);
    ArenaVec<size_t> starts(arena);
    parts.push(e);
    starts.push(first);
    while (eat(EQUAL)) {
      starts.push(pos);
      shallow_at[0] = pos;
      shallow_by[0] = kShallowAssignedValue;
      shallow_at[1] = SIZE_MAX;
      StatementAdjust adjust(*this, kAssignedValueAdjust);
      Expr* v = assignment_value();
      if (!v) return nullptr;
      parts.push(v);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      Expr* t = parts[i];
      // A yield target gets its own message only when its part begins with the yield keyword; a
      // parenthesised `(yield) = 1` starts with "(" and goes through set_context instead.
      if ((t->kind == ExprKind::Yield || t->kind == ExprKind::YieldFrom) && specifics[starts[i]] == KW_YIELD) {
        return demote(t->loc, "assignment to yield expression not possible");
      }
      if (!set_context(t, ExprContext::Store)) return demote_current();
    }
    Stmt* s = new_stmt(StmtKind::Assign, span(first));
    Span<Expr*> all = parts.freeze();
    // The targets are every part but the last, taken as a shorter view of the same frozen storage;
    // the last part is the value.
    s->assign.targets = Span<Expr*>{all.ptr, all.len - 1};
    s->assign.value = all[all.len - 1];
    return s;
  }
  if (second_pass && e->kind == ExprKind::Tuple && specifics[first] != LPAR && is_expression_start(pos)) {
    // A statement such as `a, b c = d` fails; on its way CPython reads
    // star_named_expression ',' star_named_expressions*, whose repetitions
    // need no comma between them, and checks each element for "=" misused.
    const size_t end = pos;
    pos = first;
    if (!star_named_expressions_hints()) return nullptr;
    pos = end;
  }
  Stmt* s = new_stmt(StmtKind::Expr, span(first));
  s->expr.value = e;
  return s;
}

bool Parser::star_named_expressions_hints() {
  Expr* first = star_named_expression();
  // True means no hint applies, and any plain invalid syntax met on the way is cleared; false
  // means a more specific error now stands. Elements are read one after another, with a comma
  // optional between them.
  if (!first) return error_is_invalid_syntax() ? (clear_error(), true) : false;
  if (!eat(COMMA)) return true;
  for (;;) {
    if (!is_expression_start(pos)) return true;
    if (!check_named_expression(false)) return false;
    const size_t before = pos;
    Expr* x = star_named_expression();
    if (!x) {
      if (!error_is_invalid_syntax()) return false;
      clear_error();
      pos = before;
      return true;
    }
    eat(COMMA);
  }
}

// A single name is returned as it is; `a.b.c` is joined into one identifier made in the arena. A
// trailing dot not followed by a name is left unread.
bool Parser::dotted_name(Ident& out) {
  Ident first{};
  if (!expect_name(first)) return false;
  if (!(at(DOT) && kind_at(pos + 1) == Kind::NAME)) {
    out = first;
    return true;
  }
  std::string text(first.as_str());
  while (at(DOT) && kind_at(pos + 1) == Kind::NAME) {
    ++pos;
    Ident part{};
    if (!expect_name(part)) return false;
    text += '.';
    text += part.as_str();
  }
  out = make_ident(arena, text);
  return true;
}

bool Parser::import_asname(Ident& out) {
  if (version >= 2 && second_pass) {
    // 3.14 names what stands after "as" when it is not a plain name.
    uint8_t next = spec_at(pos + 1);
    // A target that is a name followed by ",", ")" or the line end skips this check. Otherwise the
    // target is parsed as an expression and reported as an import target when it parses; plain
    // invalid syntax is cleared, and expect_name then reads from the same token.
    if (!(at_name() && (next == COMMA || next == RPAR || kind_at(pos + 1) == Kind::NEWLINE))) {
      const size_t s = pos;
      Expr* e = expression();
      if (!e && !error_is_invalid_syntax()) return false;
      if (e) {
        std::string m = "cannot use ";
        m += expr_name(e);
        m += " as import target";
        return specific(e->loc, std::move(m));
      }
      if (overflowed) return false;
      clear_error();
      pos = s;
    }
  }
  return expect_name(out);
}

Stmt* Parser::import_statement() {
  const size_t first = bump();
  if (version >= 1 && second_pass && kind() == Kind::NEWLINE) return error("Expected one or more names after 'import'");
  ArenaVec<Alias> names(arena);
  do {
    const size_t a = pos;
    Alias al{};
    if (!dotted_name(al.name)) return nullptr;
    if (eat(KW_AS) && !import_asname(al.asname)) return nullptr;
    al.loc = span(a);
    names.push(al);
  } while (eat(COMMA));
  // `import a from b` gets the hint on the second pass. If no dotted name follows "from", the
  // error is cleared and pos rewinds, so the caller fails at "from".
  if (second_pass && at(KW_FROM)) {
    const size_t from = pos;
    ++pos;
    Ident module{};
    if (dotted_name(module)) return specific(locs[first], "Did you mean to use 'from ... import ...' instead?");
    if (overflowed) return nullptr;
    clear_error();
    pos = from;
  }
  Stmt* s = new_stmt(StmtKind::Import, span(first));
  s->import_.names = names.freeze();
  return s;
}

Stmt* Parser::from_statement() {
  const size_t first = bump();
  int64_t level = 0;
  // Each "." adds 1 and each ELLIPSIS token adds 3 to level: `from .. import x` gives 2 and `from
  // ...a import b` gives 3.
  for (;;) {
    if (eat(DOT)) {
      level += 1;
    } else if (eat(ELLIPSIS)) {
      level += 3;
    } else {
      break;
    }
  }
  Ident module{};
  // The module name may be omitted only in a relative import, as in `from . import x`, which
  // leaves module empty.
  if (!(at(KW_IMPORT) && level > 0)) {
    if (!dotted_name(module)) return nullptr;
  }
  if (!eat(KW_IMPORT)) return error("invalid syntax");
  if (version >= 1 && second_pass && kind() == Kind::NEWLINE) return error("Expected one or more names after 'import'");
  ArenaVec<Alias> names(arena);
  if (at(STAR)) {
    Alias al{};
    al.name = make_ident(arena, "*");
    al.loc = locs[pos];
    ++pos;
    names.push(al);
  } else {
    // Inside parentheses a trailing comma is accepted, as in `from a import (b, c,)`; without
    // them, a comma before the line end is demoted with its own message.
    bool parens = eat(LPAR);
    for (;;) {
      const size_t a = pos;
      Alias al{};
      if (!expect_name(al.name)) return nullptr;
      if (eat(KW_AS) && !import_asname(al.asname)) return nullptr;
      al.loc = span(a);
      names.push(al);
      if (!eat(COMMA)) {
        if (parens && !eat(RPAR)) return error("invalid syntax");
        break;
      }
      if (parens) {
        if (eat(RPAR)) break;
      } else {
        Kind k = kind();
        if (k == Kind::NEWLINE || k == Kind::ENDMARKER) {
          return demote(locs[pos], "trailing comma not allowed without surrounding parentheses");
        }
      }
    }
  }
  Stmt* s = new_stmt(StmtKind::ImportFrom, span(first));
  s->import_from.module = module;
  s->import_from.names = names.freeze();
  s->import_from.level = level;
  // From 3.14 on, CPython's parser switches to Barry mode as soon as it has
  // read this import anywhere in the file (its placement is the compile
  // step's business), and stays in it for the rest of the parse, the second
  // pass included.
  if (version >= 2 && level == 0 && module.as_str() == "__future__") {
    // Every imported name is checked, so the flag is set wherever the name stands in the list.
    for (const Alias& al : s->import_from.names) {
      if (al.name.as_str() == "barry_as_FLUFL") barry = true;
    }
  }
  return s;
}

}  // namespace tw::parse
