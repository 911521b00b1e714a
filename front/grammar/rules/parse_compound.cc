// Compound statements: if/elif/else, while, for, with, function and class
// definitions, try with except/except*/else/finally, type-parameter lists and
// the type-alias statement.
#include <string>

#include "front/grammar/parser.h"

namespace tw::parse {

Stmt* Parser::if_statement() {
  // Every "elif" nests one level deeper, as in CPython's parser.
  Nest nest(*this);
  if (!nest) return nullptr;
  // bump() returns the keyword's index, used both for the block-error label, which depends on
  // whether the keyword is if or elif, and for the statement's start location.
  const size_t kw = bump();
  const char* what = specifics[kw] == KW_ELIF ? "'elif' statement" : "'if' statement";
  // In the second pass check_named_expression runs before the condition is parsed, and a false
  // result aborts the statement with the error it set.
  if (second_pass && !check_named_expression(false)) return nullptr;
  Expr* test = nullptr;
  {
    // The StatementAdjust scope covers only the condition, so the body and the elif chain are
    // parsed without it.
    StatementAdjust adjust(*this, kIfConditionAdjust);
    test = named_expression_arg();
  }
  if (!test) return nullptr;
  if (!expect_colon(false)) return nullptr;
  Span<Stmt*> body{};
  if (!block(body, what, kw)) return nullptr;
  Span<Stmt*> orelse{};
  // An elif is parsed as a nested If that becomes the sole statement of orelse, so if/elif/else
  // chains are If nodes nested through orelse.
  if (at(KW_ELIF)) {
    Stmt* elif = if_statement();
    if (!elif) return nullptr;
    orelse = arena.span_of<Stmt*>({elif});
  } else if (!else_block(orelse, KW_IF)) {
    return nullptr;
  }
  // The span runs from the if or elif keyword to the end of the last content consumed, which
  // includes any elif or else blocks.
  Stmt* s = new_stmt(StmtKind::If, join(locs[kw], last_content_end()));
  s->if_.test = test;
  s->if_.body = body;
  s->if_.orelse = orelse;
  return s;
}

// With no else, out is empty and true is returned; owner is passed to block() to identify the
// statement that owns the else.
bool Parser::else_block(Span<Stmt*>& out, uint8_t owner) {
  out = {};
  if (!at(KW_ELSE)) return true;
  const size_t kw = bump();
  if (!eat(COLON)) return error("expected ':'");
  if (!block(out, "'else' statement", kw, owner)) return false;
  // From version 2, an elif after a completed else block gets its own message in the second pass
  // instead of being left to the caller.
  if (version >= 2 && second_pass && at(KW_ELIF)) return error("'elif' block follows an 'else' block");
  return true;
}

// Unlike if_statement, no Nest is taken here, so a while adds no nesting level of its own.
Stmt* Parser::while_statement() {
  const size_t kw = bump();
  if (second_pass && !check_named_expression(false)) return nullptr;
  Expr* test = named_expression_arg();
  if (!test) return nullptr;
  if (!expect_colon(false)) return nullptr;
  Span<Stmt*> body{};
  if (!block(body, "'while' statement", kw)) return nullptr;
  Span<Stmt*> orelse{};
  if (!else_block(orelse, KW_WHILE)) return nullptr;
  Stmt* s = new_stmt(StmtKind::While, join(locs[kw], last_content_end()));
  s->while_.test = test;
  s->while_.body = body;
  s->while_.orelse = orelse;
  return s;
}

// The target CPython names in `for a, b() in c`: what star_expressions read
// as comparisons with "in" stand for their left side.
Expr* Parser::for_target_view(Expr* e) {
  // Rewrites the tree in place: in for a, b() in c, star_expressions reads the tuple (a, b() in
  // c), and the second element is replaced by b(); only the first comparison operator is checked,
  // so x in y in z yields x.
  if (!e) return e;
  if (e->kind == ExprKind::Compare && e->compare.ops.size() > 0 && e->compare.ops[0] == CmpOperator::In) {
    return e->compare.left;
  }
  if (e->kind == ExprKind::Tuple || e->kind == ExprKind::List) {
    Span<Expr*> elts = e->kind == ExprKind::Tuple ? e->tuple.elts : e->list.elts;
    for (Expr*& x : elts) x = for_target_view(x);
  } else if (e->kind == ExprKind::Starred) {
    e->starred.value = for_target_view(e->starred.value);
  }
  return e;
}

// start is the index of async when present and marks the statement's span, while kw, at the for
// keyword, is what the block reports against.
Stmt* Parser::for_statement(size_t start, bool is_async) {
  const size_t kw = pos;
  if (!eat(KW_FOR)) return error("invalid syntax");
  const size_t target_start = pos;
  Expr* target = star_targets();
  if (!target) {
    // In the first pass or after overflow the target's own failure stands; the reparse below runs
    // only to find a more specific message.
    if (!second_pass || overflowed) return nullptr;
    // CPython names the invalid target ("cannot assign to function call").
    ParseError saved = err;
    clear_error();
    pos = target_start;
    Expr* e = star_expressions();
    // A non-generic error from the reparse stands; a generic one, or a null e after set_context,
    // leads back to the saved target error.
    if (!e && !error_is_invalid_syntax()) return nullptr;
    // `for f() in y` reads as the comparison `f() in y`: its left side is
    // the target CPython names.
    e = for_target_view(e);
    // set_context with Store is what raises messages such as cannot assign to function call; when
    // it refuses, its error is returned directly.
    if (e && !set_context(e, ExprContext::Store)) return nullptr;
    if (overflowed) return nullptr;
    clear_error();
    return restore_error(std::move(saved));
  }
  if (!eat(KW_IN)) {
    // CPython's invalid_for_target reads the target as an expression
    // (`for a, 'b' in c` names the literal).
    if (second_pass && !for_target_error(target_start, false)) return nullptr;
    return error("invalid syntax");
  }
  Expr* iter = nullptr;
  {
    // The adjust scope covers only the iterable, leaving body and else unaffected.
    StatementAdjust adjust(*this, kForIterableAdjust);
    iter = star_expressions();
  }
  if (!iter) return nullptr;
  if (!expect_colon(false)) return nullptr;
  Span<Stmt*> body{};
  if (!block(body, "'for' statement", kw)) return nullptr;
  Span<Stmt*> orelse{};
  if (!else_block(orelse, KW_FOR)) return nullptr;
  Stmt* s = new_stmt(is_async ? StmtKind::AsyncFor : StmtKind::For, join(locs[start], last_content_end()));
  s->for_.target = target;
  s->for_.iter = iter;
  s->for_.body = body;
  s->for_.orelse = orelse;
  return s;
}

bool Parser::with_item(WithItem& out) {
  {
    StatementAdjust adjust(*this, kWithItemAdjust);
    // The adjust scope covers only the context expression, not the target after as.
    out.context_expr = expression();
  }
  if (!out.context_expr) return false;
  out.optional_vars = nullptr;
  if (!at(KW_AS)) return true;
  // `expression 'as' star_target` needs one of , ) : after the target;
  // otherwise the item is the expression alone and "as" is left over.
  const size_t as = pos;
  ++pos;
  Expr* target = star_target();
  if (!target && !error_is_invalid_syntax()) return false;  // raised, e.g. a missing comma
  if (target) {
    uint8_t next = spec();
    // A NEWLINE after the target counts as an ending only in the second pass, so the first pass
    // treats as-then-newline as a leftover as.
    if (next == COMMA || next == RPAR || next == COLON || (second_pass && kind() == Kind::NEWLINE)) {
      out.optional_vars = target;
      return true;
    }
  }
  // Any target error other than overflow is dropped here, since the item falls back to the bare
  // expression.
  if (overflowed) return false;
  clear_error();
  if (second_pass) {
    // CPython names an invalid target ("cannot assign to literal").
    pos = as + 1;
    Expr* e = expression();
    if (!e && !error_is_invalid_syntax()) return false;
    uint8_t after = e ? spec() : 0;
    // set_context is applied only when the reparsed expression ends at ",", ")" or ":", so its
    // message appears only for a target in a valid position.
    if (e && (after == COMMA || after == RPAR || after == COLON) && !set_context(e, ExprContext::Store)) {
      return false;
    }
    if (overflowed) return false;
    clear_error();
  }
  // Rewinding to as returns an item with no optional_vars, leaving as as the next token for the
  // caller.
  pos = as;
  return true;
}

Stmt* Parser::with_statement(size_t start, bool is_async) {
  const size_t kw = pos;
  if (!eat(KW_WITH)) return error("invalid syntax");
  ArenaVec<WithItem> items(arena);
  bool done = false;
  // The parenthesised item list is tried first and kept only when ")" is directly followed by ":";
  // for with (a, b) as c: the items parse but as follows ")", so the list is dropped and (a, b) is
  // reread below as a tuple context expression.
  if (at(LPAR)) {
    const size_t lpar = pos;
    ++pos;
    bool ok = true;
    for (;;) {
      WithItem it{};
      if (!with_item(it)) {
        // An item failing with anything but generic invalid syntax ends the statement with that
        // error instead of falling back.
        if (!error_is_invalid_syntax()) return nullptr;  // raised inside the items
        ok = false;
        break;
      }
      items.push(it);
      if (!eat(COMMA)) break;
      if (at(RPAR)) break;
    }
    if (ok && eat(RPAR) && at(COLON)) {
      done = true;
    } else if (ok && second_pass && kind() == Kind::NEWLINE && specifics[pos - 1] == RPAR) {
      return error("expected ':'");
    } else {
      if (overflowed) return nullptr;
      clear_error();
      // The fallback discards collected items and returns to the "(" so the unparenthesised loop
      // starts from scratch.
      items.truncate(0);
      pos = lpar;
    }
  }
  if (!done) {
    do {
      WithItem it{};
      if (!with_item(it)) return nullptr;
      items.push(it);
    } while (eat(COMMA));
  }
  if (!expect_colon(false)) return nullptr;
  Span<Stmt*> body{};
  if (!block(body, "'with' statement", kw)) return nullptr;
  Stmt* s = new_stmt(is_async ? StmtKind::AsyncWith : StmtKind::With, join(locs[start], last_content_end()));
  s->with.items = items.freeze();
  s->with.body = body;
  return s;
}

Stmt* Parser::function_def(size_t start, bool is_async, Span<Expr*> decorators) {
  const size_t kw = pos;
  if (!eat(KW_DEF)) return error("invalid syntax");
  Ident name{};
  if (!expect_name(name)) return nullptr;
  Span<TypeParam*> type_params{};
  if (!optional_type_params(type_params)) return nullptr;
  // The type parameter list must be followed by "(", checked directly so the message is always
  // expected '('.
  if (!at(LPAR)) return error("expected '('");
  ++pos;
  Arguments* args = nullptr;
  {
    StatementAdjust adjust(*this, kParameterDefaultAdjust);
    args = parameters(false);
  }
  if (!args) return nullptr;
  if (!expect(RPAR)) return nullptr;
  Expr* returns = nullptr;
  if (at(RARROW)) {
    const size_t arrow = pos;
    ++pos;
    {
      StatementAdjust adjust(*this, kReturnAnnotationAdjust);
      returns = expression();
    }
    // A return annotation failing with generic invalid syntax is dropped and pos returns to "->",
    // so expect_colon then reports at the arrow; any other error ends the definition.
    if (!returns) {
      if (!error_is_invalid_syntax()) return nullptr;
      clear_error();
      pos = arrow;
    }
  }
  if (!expect_colon(true)) return nullptr;
  Span<Stmt*> body{};
  if (!block(body, "function definition", kw)) return nullptr;
  Stmt* s = new_stmt(is_async ? StmtKind::AsyncFunctionDef : StmtKind::FunctionDef,
                     join(locs[start], last_content_end()));
  s->function_def.name = name;
  s->function_def.args = args;
  s->function_def.body = body;
  s->function_def.decorator_list = decorators;
  s->function_def.returns = returns;
  s->function_def.type_params = type_params;
  return s;
}

Stmt* Parser::class_def(Span<Expr*> decorators) {
  const size_t kw = bump();
  Ident name{};
  if (!expect_name(name)) return nullptr;
  Span<TypeParam*> type_params{};
  if (!optional_type_params(type_params)) return nullptr;
  Span<Expr*> bases{};
  Span<Keyword> keywords{};
  if (at(LPAR)) {
    const size_t lpar = pos;
    const size_t before = furthest;
    // Bases and keywords are read with the call-argument parser, so class headers get the same
    // argument ordering rules and messages as calls.
    if (!call_arguments(bases, keywords)) return nullptr;
    // A bare generator argument (`class A(x for x in y)`) is a call form,
    // not a class header; CPython stops at its "for".
    if (bases.size() == 1 && keywords.empty() && bases[0]->kind == ExprKind::GeneratorExp &&
        bases[0]->loc.line == locs[lpar].line && bases[0]->loc.col == locs[lpar].col) {
      size_t f = lpar + 1;
      while (f < pos && !(depths[f] == depths[lpar] && (specifics[f] == KW_FOR || specifics[f] == KW_ASYNC))) ++f;
      furthest = std::max(before, f);
      pos = f;
      return error("invalid syntax");
    }
  }
  if (!expect_colon(false)) return nullptr;
  Span<Stmt*> body{};
  if (!block(body, "class definition", kw)) return nullptr;
  Stmt* s = new_stmt(StmtKind::ClassDef, join(locs[kw], last_content_end()));
  s->class_def.name = name;
  s->class_def.bases = bases;
  s->class_def.keywords = keywords;
  s->class_def.body = body;
  s->class_def.decorator_list = decorators;
  s->class_def.type_params = type_params;
  return s;
}

// pos is at the comma; in the second pass the rest of the clause is trial-parsed as ", expr ...
// [as NAME] :", and any mismatch falls back to generic invalid syntax at the comma.
Failure Parser::multiple_except_types_error(uint32_t line, uint32_t col) {
  const size_t comma = pos;
  if (!second_pass) return error("invalid syntax");
  auto fallback = [&]() {
    if (overflowed) return Failure{};
    pos = comma;
    return error("invalid syntax");
  };
  ++pos;
  if (!expression()) return fallback();
  while (at(COMMA)) {
    ++pos;
    if (at(COLON) || at(KW_AS)) break;
    if (!expression()) return fallback();
  }
  // From version 2 the as NAME part is required, so except A, B: falls back while except A, B as
  // e: gets the message; before version 2 both forms get the shorter message.
  if (eat(KW_AS)) {
    if (kind() != Kind::NAME) return fallback();
    ++pos;
  } else if (version >= 2) {
    return fallback();
  }
  if (!at(COLON)) return fallback();
  pos = comma;
  return specific(line, col,
                  version >= 2 ? "multiple exception types must be parenthesized when using 'as'"
                               : "multiple exception types must be parenthesized");
}

// In the second pass the target after as is read as an expression, and the specific message,
// naming its kind through expr_name, is given only when the expression reaches ":".
Failure Parser::except_target_error(bool star) {
  const size_t t = pos;
  if (!second_pass) return error("invalid syntax");
  Expr* e = expression();
  if (!e || !at(COLON)) {
    if (overflowed) return Failure{};
    clear_error();
    pos = t;
    return error("invalid syntax");
  }
  pos = t;
  std::string m = "cannot use ";
  m += star ? "except*" : "except";
  m += " statement with ";
  m += expr_name(e);
  return specific(e->loc, std::move(m));
}

Stmt* Parser::try_statement() {
  const size_t kw = bump();
  if (!eat(COLON)) return error("expected ':'");
  Span<Stmt*> body{};
  if (!block(body, "'try' statement", kw)) return nullptr;
  // The body must be followed directly by except or finally; an else here is reported the same
  // way.
  if (!at(KW_EXCEPT) && !at(KW_FINALLY)) {
    return error(second_pass ? "expected 'except' or 'finally' block" : "invalid syntax");
  }
  ArenaVec<ExceptHandler> handlers(arena);
  bool star_form = false;
  while (at(KW_EXCEPT)) {
    const size_t ex = bump();
    bool star = eat(STAR);
    // The first handler fixes whether the try uses except or except*; every later handler must
    // match it.
    if (handlers.empty()) {
      star_form = star;
    } else if (star != star_form) {
      // CPython refuses a mix of except and except* in one try.
      if (!second_pass) return error("invalid syntax");
      const size_t probe = pos;
      bool fits = true;
      // A bare plain except: has no expression to probe, so only the colon is checked; an except*
      // always has its types probed.
      if (star || !at(COLON)) {
        Expr* e = expression();
        fits = e != nullptr;
        if (fits && eat(KW_AS)) fits = kind() == Kind::NAME && (++pos, true);
      }
      fits = fits && at(COLON);
      if (overflowed) return nullptr;
      clear_error();
      pos = probe;
      // The mixing message is used only when the mismatched clause would otherwise parse through
      // its colon; otherwise the error is generic.
      if (fits) return specific(locs[ex], "cannot have both 'except' and 'except*' on the same 'try'");
      return error("invalid syntax");
    }
    ExceptHandler h{};
    if (!star && second_pass && kind() == Kind::NEWLINE) return error("expected ':'");
    // except* with no exception types is refused whether a colon or a newline follows.
    if (star && (at(COLON) || kind() == Kind::NEWLINE)) {
      return error(second_pass ? "expected one or more exception types" : "invalid syntax");
    }
    if (!at(COLON)) {
      const Loc first = locs[pos];
      const size_t type_start = pos;
      Expr* type = expression();
      if (!type) return nullptr;
      // Before version 2 any unparenthesised comma list is an error; from version 2 the list is
      // refused only when an as appears at bracket depth 0 before the colon or line end, and
      // otherwise except A, B: becomes a Tuple of A and B.
      if (at(COMMA)) {
        if (version < 2) return multiple_except_types_error(first.line, first.col);
        int depth = 0;
        for (size_t i = pos; i < kinds.size(); ++i) {
          Kind k = kind_at(i);
          uint8_t id = specifics[i];
          if (k == Kind::NEWLINE || k == Kind::ENDMARKER) break;
          if (is_open_bracket(id)) {
            ++depth;
          } else if (is_close_bracket(id)) {
            if (depth > 0) --depth;
          } else if (depth == 0 && id == KW_AS) {
            return multiple_except_types_error(first.line, first.col);
          } else if (depth == 0 && id == COLON) {
            break;
          }
        }
        ArenaVec<Expr*> elts(arena);
        elts.push(type);
        while (eat(COMMA)) {
          if (at(COLON)) break;
          Expr* e = expression();
          if (!e) return nullptr;
          elts.push(e);
        }
        Expr* tuple = new_expr(ExprKind::Tuple, span(type_start));
        tuple->tuple.elts = elts.freeze();
        tuple->tuple.ctx = ExprContext::Load;
        type = tuple;
      } else if (eat(KW_AS)) {
        // From version 2 the as target must be a single NAME followed by ":" or a newline;
        // anything else is passed to except_target_error.
        if (version >= 2 &&
            !(kind() == Kind::NAME && (spec_at(pos + 1) == COLON || kind_at(pos + 1) == Kind::NEWLINE))) {
          return except_target_error(star);
        }
        if (!expect_name(h.name)) return nullptr;
      }
      h.type = type;
    }
    if (!expect_colon(false)) return nullptr;
    if (!block(h.body, star ? "'except*' statement" : "'except' statement", ex)) return nullptr;
    h.loc = join(locs[ex], last_content_end());
    handlers.push(h);
  }
  Span<Stmt*> orelse{};
  if (at(KW_ELSE)) {
    const size_t e = bump();
    if (!eat(COLON)) return error("expected ':'");
    if (!block(orelse, "'else' statement", e, KW_TRY)) return nullptr;
    if (version >= 2 && second_pass && at(KW_ELIF)) return error("'elif' block follows an 'else' block");
  }
  Span<Stmt*> finalbody{};
  if (at(KW_FINALLY)) {
    const size_t f = bump();
    if (!expect_colon(true)) return nullptr;
    if (!block(finalbody, "'finally' statement", f, KW_TRY)) return nullptr;
  }
  // Reached only when neither a handler nor a finally body was collected; the detailed message is
  // given only in the second pass.
  if (handlers.empty() && finalbody.empty()) {
    if (!second_pass) return error("invalid syntax");
    return error("expected 'except' or 'finally' block");
  }
  // TryStar is used only when the first handler was except*; a try with only finally is a plain
  // Try.
  Stmt* s = new_stmt(star_form && !handlers.empty() ? StmtKind::TryStar : StmtKind::Try,
                     join(locs[kw], last_content_end()));
  s->try_.body = body;
  s->try_.handlers = handlers.freeze();
  s->try_.orelse = orelse;
  s->try_.finalbody = finalbody;
  return s;
}

bool Parser::type_param_default(Expr*& out, bool star) {
  out = nullptr;
  // Version 0 accepts no defaults; with no "=" out stays null and true is returned.
  if (version == 0 || !eat(EQUAL)) return true;
  out = star ? star_expression() : expression();
  return out != nullptr;
}

bool Parser::optional_type_params(Span<TypeParam*>& out) {
  out = {};
  const size_t open = pos;
  // Without "[" there is no parameter list and out is empty.
  if (!eat(LSQB)) return true;
  if (version >= 1 && second_pass && at(RSQB)) return error("Type parameter list cannot be empty");
  ArenaVec<TypeParam*> params(arena);
  auto body = [&]() -> bool {
    for (;;) {
      const size_t first = pos;
      TypeParam* tp = make<TypeParam>();
      if (at(STAR) || at(DOUBLESTAR)) {
        bool star = at(STAR);
        ++pos;
        Ident name{};
        if (!expect_name(name)) return false;
        // A bound on *Ts or **P is probed in every version-0 parse and in the second pass
        // otherwise; a Tuple after the colon is named constraints and anything else bound.
        if (at(COLON) && (version == 0 || second_pass)) {
          // CPython names the mistake: a bound on *Ts or **P.
          const size_t colon = pos;
          ++pos;
          Expr* e = expression();
          if (e) {
            std::string m = "cannot use ";
            m += e->kind == ExprKind::Tuple ? "constraints" : "bound";
            m += star ? " with TypeVarTuple" : " with ParamSpec";
            return specific(locs[colon], std::move(m));
          }
          if (overflowed) return false;
          clear_error();
          // When the bound expression fails, pos returns to the colon and parsing goes on to the
          // default, so a later token reports the error.
          pos = colon;
        }
        Expr* def = nullptr;
        if (!type_param_default(def, star)) return false;
        if (star) {
          tp->kind = TypeParamKind::TypeVarTuple;
          tp->type_var_tuple.name = name;
          tp->type_var_tuple.default_value = def;
        } else {
          tp->kind = TypeParamKind::ParamSpec;
          tp->param_spec.name = name;
          tp->param_spec.default_value = def;
        }
      } else {
        Ident name{};
        if (!expect_name(name)) return false;
        Expr* bound = nullptr;
        if (eat(COLON)) {
          bound = expression();
          if (!bound) return false;
        }
        Expr* def = nullptr;
        if (!type_param_default(def, false)) return false;
        tp->kind = TypeParamKind::TypeVar;
        tp->type_var.name = name;
        tp->type_var.bound = bound;
        tp->type_var.default_value = def;
      }
      tp->loc = span(first);
      params.push(tp);
      if (!eat(COMMA)) break;
      if (at(RSQB)) break;
    }
    return expect(RSQB);
  };
  // A list that fails with generic invalid syntax is given up: pos returns to "[" and true comes
  // back with out empty, leaving "[" for the caller's next check.
  if (!body()) {
    if (!error_is_invalid_syntax()) return false;
    clear_error();
    pos = open;
    return true;
  }
  out = params.freeze();
  return true;
}

Stmt* Parser::type_alias() {
  const size_t kw = bump();
  Ident name{};
  size_t name_tok = 0;
  if (!expect_name(name, name_tok)) return nullptr;
  // The alias name becomes a Store Name located at the name token returned by expect_name.
  Expr* n = new_expr(ExprKind::Name, locs[name_tok]);
  n->name.id = name;
  n->name.ctx = ExprContext::Store;
  Span<TypeParam*> type_params{};
  if (!optional_type_params(type_params)) return nullptr;
  if (!expect(EQUAL)) return nullptr;
  Expr* value = nullptr;
  {
    StatementAdjust adjust(*this, kTypeAliasValueAdjust);
    value = expression();
  }
  if (!value) return nullptr;
  // span(kw) covers the statement from the type keyword to the end of the value.
  Stmt* s = new_stmt(StmtKind::TypeAlias, span(kw));
  s->type_alias.name = n;
  s->type_alias.type_params = type_params;
  s->type_alias.value = value;
  return s;
}

}  // namespace tw::parse
