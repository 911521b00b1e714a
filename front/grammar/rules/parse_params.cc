// Parameter lists of definitions and lambdas.
//
// One pass over the items with a phase: positional (before "/" or "*"),
// after "/", after "*" or "*name" (keyword-only), after "**name". Anything
// CPython's grammar refuses fails at the token where CPython's parser stops
// looking, so the first pass places a plain "invalid syntax" where CPython
// does; the second pass names the fault with CPython's message (its
// invalid_parameters, invalid_star_etc, invalid_kwds and invalid_default
// rules).
#include "front/grammar/parser.h"

namespace tw::parse {

namespace {

enum Phase { kPositional, kAfterSlash, kAfterStar, kAfterKwarg };

}  // namespace

bool Parser::parameter(Arg& out, bool no_annotation, bool star_annotation) {
  size_t first = pos;
  Ident name{};
  if (!expect_name(name)) return false;
  Expr* annotation = nullptr;
  if (!no_annotation && eat(COLON)) {
    StatementAdjust adjust(*this, statement_adjust + kParameterAnnotationAdjust);
    annotation = star_annotation ? star_expression() : expression();
    if (!annotation) return false;
  }
  out = Arg{};
  out.arg = name;
  out.annotation = annotation;
  out.loc = span(first);
  return true;
}

Arguments* Parser::parameters(bool is_lambda) {
  const uint8_t close = is_lambda ? COLON : RPAR;
  const char* parenthesized =
      is_lambda ? "Lambda expression parameters cannot be parenthesized" : "Function parameters cannot be parenthesized";
  ArenaVec<Arg> posonly(arena);
  ArenaVec<Arg> args(arena);
  ArenaVec<Arg> kwonly(arena);
  ArenaVec<Expr*> kw_defaults(arena);
  ArenaVec<Expr*> defaults(arena);
  Arg* vararg = nullptr;
  Arg* kwarg = nullptr;
  Phase phase = kPositional;
  bool bare_star = false;       // a bare "*" still waits for its first keyword-only parameter
  size_t bare_star_index = 0;
  bool any_default = false;     // a positional parameter with a default was seen
  bool all_no_default = true;   // every parameter so far lacks a default (for the parenthesised check)
  size_t star_index = 0;

  // After an item: "," (then maybe the terminator) or the terminator.
  auto after_item = [&]() -> int {  // 1: next item, 0: end of list, -1: error
    if (eat(COMMA)) return at(close) ? 0 : 1;
    if (at(close)) return 0;
    return -1;
  };

  for (;;) {
    if (at(close)) break;
    size_t item = pos;
    if (at(SLASH)) {
      if (phase == kAfterKwarg) {
        if (second_pass) return specific(locs[item], "arguments cannot follow var-keyword argument");
        return error("invalid syntax");
      }
      if (phase == kAfterStar) {
        if (second_pass) return specific(locs[item], "/ must be ahead of *");
        return error("invalid syntax");
      }
      if (phase == kAfterSlash) {
        if (second_pass) return specific(locs[item], "/ may appear only once");
        return error("invalid syntax");
      }
      if (args.empty()) {
        if (second_pass && spec_at(pos + 1) == COMMA) return specific(locs[item], "at least one argument must precede /");
        return error("invalid syntax");
      }
      bump();
      for (const Arg& a : args.freeze()) posonly.push(a);
      args.truncate(0);
      phase = kAfterSlash;
      int next = after_item();
      if (next < 0) {
        if (second_pass && at(STAR)) return specific(locs[pos], "expected comma between / and *");
        return error("invalid syntax");
      }
      if (next == 0) break;
      continue;
    }
    if (at(STAR)) {
      if (phase == kAfterKwarg) {
        if (second_pass) return specific(locs[item], "arguments cannot follow var-keyword argument");
        return error("invalid syntax");
      }
      if (phase == kAfterStar) {
        if (second_pass && (is_name_at(pos + 1) || spec_at(pos + 1) == COMMA))
          return specific(locs[item], "* argument may appear only once");
        return error("invalid syntax");
      }
      star_index = bump();
      phase = kAfterStar;
      if (at_name()) {
        Arg a{};
        if (!parameter(a, is_lambda, !is_lambda)) return nullptr;
        vararg = make<Arg>();
        *vararg = a;
        // CPython's rule for that message reads a plain annotation: after a
        // starred one ("*args: *Ts = x") the error stays plain.
        bool starred = a.annotation && a.annotation->kind == ExprKind::Starred;
        if (second_pass && at(EQUAL) && !starred)
          return specific(locs[pos], "var-positional argument cannot have default value");
        int next = after_item();
        if (next < 0) return error("invalid syntax");
        if (next == 0) break;
        continue;
      }
      if (at(COMMA) && !(spec_at(pos + 1) == close || spec_at(pos + 1) == DOUBLESTAR)) {
        bump();
        bare_star = true;
        bare_star_index = star_index;
        continue;
      }
      if (second_pass && (at(close) || at(COMMA))) {
        // Definitions name the "*"; lambdas the last token looked at.
        if (!is_lambda) return specific(locs[star_index], "named arguments must follow bare *");
        if (at(COMMA)) (void)spec_at(pos + 1);
        return error_at_furthest("named arguments must follow bare *");
      }
      if (at(COMMA)) {
        bump();  // examine what follows, as CPython's alternatives do
        (void)spec();
      }
      return error("invalid syntax");
    }
    if (phase == kAfterKwarg) {
      if (second_pass && (at_name() || at(DOUBLESTAR)))
        return specific(locs[item], "arguments cannot follow var-keyword argument");
      return error("invalid syntax");
    }
    if (at(DOUBLESTAR)) {
      if (bare_star) {
        if (second_pass) return specific(locs[bare_star_index], "named arguments must follow bare *");
        return error("invalid syntax");
      }
      bump();
      Arg a{};
      if (!parameter(a, is_lambda, false)) return nullptr;
      kwarg = make<Arg>();
      *kwarg = a;
      phase = kAfterKwarg;
      if (second_pass && at(EQUAL)) return specific(locs[pos], "var-keyword argument cannot have default value");
      int next = after_item();
      if (next < 0) return error("invalid syntax");
      if (next == 0) break;
      continue;
    }
    if (!at_name()) {
      if (second_pass && at(LPAR) && all_no_default && phase != kAfterStar) {
        // CPython's "(" param_no_default+ ","? ")".
        size_t save = pos;
        ++pos;
        bool ok = false;
        Arg a{};
        while (at_name() && parameter(a, is_lambda, false)) {
          if (eat(COMMA) ? eat(RPAR) : eat(RPAR)) {
            ok = true;
            break;
          }
          if (specifics[pos - 1] != COMMA) break;
        }
        if (!ok && failed()) {
          if (overflowed) return nullptr;
          clear_error();
        }
        pos = save;
        if (ok) return specific(locs[item], parenthesized);
      }
      return error("invalid syntax");
    }
    Arg a{};
    if (!parameter(a, is_lambda, false)) return nullptr;
    Expr* value = nullptr;
    if (at(EQUAL)) {
      size_t eq = bump();
      if (second_pass && (at(RPAR) || at(COMMA))) return specific(locs[eq], "expected default value expression");
      value = expression();
      if (!value) return nullptr;
      all_no_default = false;
    }
    if (phase == kAfterStar) {
      kwonly.push(a);
      kw_defaults.push(value);
      bare_star = false;
    } else if (value) {
      args.push(a);
      defaults.push(value);
      any_default = true;
    } else if (any_default) {
      if (second_pass && (at(COMMA) || at(close)))
        return specific(locs[item], "parameter without a default follows parameter with a default");
      return error("invalid syntax");
    } else {
      args.push(a);
    }
    int next = after_item();
    if (next < 0) return error("invalid syntax");
    if (next == 0) break;
  }
  if (bare_star) {
    if (second_pass) return specific(locs[bare_star_index], "named arguments must follow bare *");
    return error("invalid syntax");
  }
  Arguments* out = make<Arguments>();
  out->posonlyargs = posonly.freeze();
  out->args = args.freeze();
  out->vararg = vararg;
  out->kwonlyargs = kwonly.freeze();
  out->kw_defaults = kw_defaults.freeze();
  out->kwarg = kwarg;
  out->defaults = defaults.freeze();
  return out;
}

}  // namespace tw::parse
