// The code generator's checks of expressions: repeated keyword arguments,
// starred expressions and star-unpacking, `yield` and `await` where they
// stand, and comprehensions with the code units they open; and the await
// search that tells whether a comprehension's own scope is async.
#include "front/symtable/compile_codegen.h"

#include <optional>
#include <string>
#include <vector>

#include "front/symtable/repeats.h"

namespace tw::parse::compile {
namespace {

// ---------------------------------------------------------------------------
// Await search: whether a comprehension's own scope awaits (the symbol
// table's coroutine flag of its block).

bool contains_await(const Expr* e);

// Null entries count as no await, since contains_await returns false for null; this covers the
// null dict keys of `**` entries and the absent keyword-only defaults.
bool any_await(Span<Expr*> list) {
  for (Expr* e : list)
    if (contains_await(e)) return true;
  return false;
}

// Searches only the code that would run in the current scope, so subtrees that become their own
// code unit are cut short; kinds not listed, such as names and constants, hold no await.
bool contains_await(const Expr* p) {
  if (!p) return false;
  const Expr& e = *p;
  switch (e.kind) {
    case ExprKind::Await:
      return true;
    case ExprKind::Lambda:
      // A lambda's body is its own code unit, so only its defaults, which are evaluated where the
      // lambda stands, can make this scope await.
      return any_await(e.lambda.args->defaults) || any_await(e.lambda.args->kw_defaults);
    case ExprKind::GeneratorExp:
      // Only a generator expression's first iterator is evaluated in the enclosing scope; its
      // target, conditions, element and later iterators run in the generator's own frame.
      return !e.generator_exp.generators.empty() && contains_await(e.generator_exp.generators[0].iter);
    case ExprKind::ListComp:
    case ExprKind::SetComp:
      // List and set comprehensions are inlined by comprehension(), so an async one makes the
      // enclosing scope async too, as does an await in its first iterator.
      return comprehension_is_async(e) ||
             (!e.list_comp.generators.empty() && contains_await(e.list_comp.generators[0].iter));
    case ExprKind::DictComp:
      return comprehension_is_async(e) ||
             (!e.dict_comp.generators.empty() && contains_await(e.dict_comp.generators[0].iter));
    case ExprKind::BoolOp:
      return any_await(e.bool_op.values);
    case ExprKind::NamedExpr:
      return contains_await(e.named_expr.target) || contains_await(e.named_expr.value);
    case ExprKind::BinOp:
      return contains_await(e.bin_op.left) || contains_await(e.bin_op.right);
    case ExprKind::UnaryOp:
      return contains_await(e.unary_op.operand);
    case ExprKind::IfExp:
      return contains_await(e.if_exp.test) || contains_await(e.if_exp.body) || contains_await(e.if_exp.orelse);
    case ExprKind::Dict:
      return any_await(e.dict.keys) || any_await(e.dict.values);
    case ExprKind::Set:
      return any_await(e.set.elts);
    case ExprKind::Yield:
      return contains_await(e.yield.value);
    case ExprKind::YieldFrom:
      return contains_await(e.yield_from.value);
    case ExprKind::Compare:
      return contains_await(e.compare.left) || any_await(e.compare.comparators);
    case ExprKind::Call:
      if (contains_await(e.call.func) || any_await(e.call.args)) return true;
      for (const Keyword& k : e.call.keywords)
        if (contains_await(k.value)) return true;
      return false;
    case ExprKind::FormattedValue:
      return contains_await(e.formatted_value.value) || contains_await(e.formatted_value.format_spec);
    case ExprKind::Interpolation:
      return contains_await(e.interpolation.value) || contains_await(e.interpolation.format_spec);
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      return any_await(e.joined_str.values);
    case ExprKind::Attribute:
      return contains_await(e.attribute.value);
    case ExprKind::Subscript:
      return contains_await(e.subscript.value) || contains_await(e.subscript.slice);
    case ExprKind::Starred:
      return contains_await(e.starred.value);
    case ExprKind::List:
      return any_await(e.list.elts);
    case ExprKind::Tuple:
      return any_await(e.tuple.elts);
    case ExprKind::Slice:
      return contains_await(e.slice.lower) || contains_await(e.slice.upper) || contains_await(e.slice.step);
    default:
      return false;
  }
}

}  // namespace

// True if any clause is `async for`, or an await appears in a target, in a condition, in an
// iterator after the first, or in the element (key and value for a dict). The first iterator is
// skipped because comprehension() walks it in the enclosing scope. Example: `[x for x in await y]`
// gives false, while `[await x for x in y]` and `[x async for x in y]` give true.
bool comprehension_is_async(const Expr& e) {
  Span<Comprehension> gens{};
  switch (e.kind) {
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      gens = e.list_comp.generators;
      break;
    case ExprKind::DictComp:
      gens = e.dict_comp.generators;
      break;
    default:
      return false;
  }
  for (size_t i = 0; i < gens.size(); ++i) {
    const Comprehension& g = gens[i];
    if (g.is_async) return true;
    if (contains_await(g.target) || (i > 0 && contains_await(g.iter)) || any_await(g.ifs)) return true;
  }
  if (e.kind == ExprKind::DictComp) return contains_await(e.dict_comp.key) || contains_await(e.dict_comp.value);
  return contains_await(e.list_comp.elt);
}

// Each keyword's name is checked, then (for the first repeated one) its
// repeat, so a `__debug__` keyword before the first repeated name wins.
bool Codegen::validate_keywords(Span<Keyword> keywords) {
  // The repeat is found once, up front. The loop then reports it only when it reaches index
  // `repeat->first`, located at keyword `repeat->second`, so any `__debug__` name met up to that
  // index wins.
  std::optional<Repeat> repeat =
      first_repeat(keywords.size(), [&](size_t i) -> std::string_view { return keywords[i].arg.as_str(); });
  for (size_t i = 0; i < keywords.size(); ++i) {
    const Keyword& k = keywords[i];
    // A keyword without a name is a `**mapping` entry; it has no name to check.
    if (!k.arg) continue;
    // A keyword name counts as a store, so `f(__debug__=1)` reports "cannot assign to __debug__".
    if (!forbidden(k.arg, ExprContext::Store, k.loc)) return false;
    if (repeat && repeat->first == i)
      return fail("keyword argument repeated: " + k.arg.to_string(), keywords[repeat->second].loc);
  }
  return true;
}

// The walk order is keyword names first, then positional arguments, then keyword values.
bool Codegen::call_helper(Span<Expr*> args, Span<Keyword> keywords) {
  if (!validate_keywords(keywords)) return false;
  // Role::Argument lets `*args` pass the Starred case of expr_inner.
  if (!exprs(args, Role::Argument)) return false;
  for (const Keyword& k : keywords)
    if (!expr(*k.value)) return false;
  return true;
}

// The error position is the whole target list, not the offending star.
bool Codegen::unpack(Span<Expr*> elts, const Loc& loc) {
  bool seen_star = false;
  for (size_t i = 0; i < elts.size(); ++i) {
    if (elts[i]->kind != ExprKind::Starred) continue;
    if (!seen_star) {
      // `i` counts the targets before the star. With 256 or more of them the assignment fails;
      // targets after the star are not counted here.
      if (i >= 256) return fail("too many expressions in star-unpacking assignment", loc);
      seen_star = true;
    } else {
      return fail("multiple starred expressions in assignment", loc);
    }
  }
  return true;
}

// The depth counter is decremented on failure too, so it stays balanced across the whole walk.
bool Codegen::expr(const Expr& e, Role role) {
  if (!enter_depth()) return false;
  bool ok = expr_inner(e, role);
  --depth;
  return ok;
}

// The order of steps differs between the two forms. For an inlined list, set or dict
// comprehension, the first iterator is walked first, then the async check runs against the
// enclosing frame, then the clauses. For a generator expression, the clauses are walked in a new
// Comprehension frame first and the first iterator after it. In depth-only mode that frame is
// skipped, so only the first iterator is walked.
bool Codegen::comprehension(const Expr& e, Span<Comprehension> gens, const Expr* elt, const Expr* value,
                            bool genexp) {
  if (gens.empty()) return true;
  bool inlined = !genexp;
  bool is_async = comprehension_is_async(e);
  FrameKind outer = frame().kind;
  if (inlined) {
    if (!expr(*gens[0].iter)) return false;
    // An async inlined comprehension is accepted only directly in an async function or in another
    // comprehension frame. A generator expression never fails here, because it gets its own frame.
    if (is_async && outer != FrameKind::AsyncFunction && outer != FrameKind::Comprehension)
      return fail("asynchronous comprehension outside of an asynchronous function", e.loc);
    return generators(gens, 0, elt, value, e.loc, true);
  }
  if (!in_frame(FrameKind::Comprehension, false, [&] { return generators(gens, 0, elt, value, e.loc, false); }))
    return false;
  return expr(*gens[0].iter);
}

// Recurses over the `for` clauses. Clause `i` walks its iterator (the caller walks clause 0's),
// then its target and conditions, then clause `i + 1`; after the last clause come the element and
// the value. Example: `[x for a in A async for b in B if c]` walks a, then B, then pushes a block
// and walks b, c and x.
bool Codegen::generators(Span<Comprehension> gens, size_t i, const Expr* elt, const Expr* value, const Loc& loc,
                         bool inlined) {
  if (i == gens.size()) {
    if (!expr(*elt)) return false;
    return !value || expr(*value);
  }
  const Comprehension& g = gens[i];
  if (i > 0 && !expr(*g.iter)) return false;
  auto body = [&] {
    if (!expr(*g.target, Role::Target)) return false;
    if (!exprs(g.ifs)) return false;
    return generators(gens, i + 1, elt, value, loc, inlined);
  };
  // Each `async for` clause holds a frame block for everything nested after it, so those blocks
  // count toward the nesting limit.
  if (g.is_async) return in_block(FBlock::AsyncComprehensionGenerator, loc, body);
  return body();
}

bool Codegen::expr_inner(const Expr& e, Role role) {
  switch (e.kind) {
    case ExprKind::Yield:
      // Module and class frames reject `yield`; lambdas, comprehensions and type-parameter frames
      // accept it.
      if (!function_like()) return fail("'yield' outside function", e.loc);
      return opt(e.yield.value);
    case ExprKind::YieldFrom:
      if (!function_like())
        return fail(version == 0 ? "'yield' outside function" : "'yield from' outside function", e.loc);
      if (frame().kind == FrameKind::AsyncFunction) return fail("'yield from' inside async function", e.loc);
      return expr(*e.yield_from.value);
    case ExprKind::Await: {
      if (!function_like()) return fail("'await' outside function", e.loc);
      FrameKind k = frame().kind;
      // Comprehension frames accept `await`; lambda and type-parameter frames reject it.
      if (k != FrameKind::AsyncFunction && k != FrameKind::Comprehension)
        return fail("'await' outside async function", e.loc);
      return expr(*e.await.value);
    }
    case ExprKind::Lambda: {
      const Arguments& a = *e.lambda.args;
      // A lambda's `__debug__` argument checks and its defaults run in the enclosing frame before
      // its body gets a Lambda frame.
      if (!check_debug_args(a) || !default_arguments(a)) return false;
      return in_frame(FrameKind::Lambda, false, [&] { return expr(*e.lambda.body); });
    }
    case ExprKind::ListComp:
    case ExprKind::SetComp:
      return comprehension(e, e.list_comp.generators, e.list_comp.elt, nullptr, false);
    case ExprKind::GeneratorExp:
      return comprehension(e, e.generator_exp.generators, e.generator_exp.elt, nullptr, true);
    case ExprKind::DictComp:
      return comprehension(e, e.dict_comp.generators, e.dict_comp.key, e.dict_comp.value, false);
    case ExprKind::Call:
      // Keywords are checked before the called expression, so in `(yield)(a=1, a=2)` at module
      // level the repeated keyword is reported, not the `yield`.
      if (!validate_keywords(e.call.keywords)) return false;
      if (!expr(*e.call.func)) return false;
      return call_helper(e.call.args, e.call.keywords);
    case ExprKind::Set:
      return exprs(e.set.elts, Role::Element);
    case ExprKind::List:
    case ExprKind::Tuple: {
      Span<Expr*> elts = e.kind == ExprKind::List ? e.list.elts : e.tuple.elts;
      ExprContext ctx = e.kind == ExprKind::List ? e.list.ctx : e.tuple.ctx;
      // Each store target is walked with its star removed, so a legal `*b` in `a, *b = c` never
      // reaches the Starred case.
      if (ctx == ExprContext::Store) {
        if (!unpack(elts, e.loc)) return false;
        for (Expr* x : elts) {
          const Expr& t = x->kind == ExprKind::Starred ? *x->starred.value : *x;
          if (!expr(t, Role::Target)) return false;
        }
        return true;
      }
      // Role::Element lets `[*a, b]` through. Deletion targets use Role::Value, which rejects a
      // star there.
      if (ctx == ExprContext::Load) return exprs(elts, Role::Element);
      return exprs(elts);
    }
    case ExprKind::Starred:
      // A Store star reaching this case stands outside any list or tuple, as in `*a = b`.
      if (e.starred.ctx == ExprContext::Store)
        return fail("starred assignment target must be in a list or tuple", e.loc);
      if (role == Role::Value || role == Role::Target || e.starred.ctx == ExprContext::Del)
        return fail("can't use starred expression here", e.loc);
      return expr(*e.starred.value);
    case ExprKind::Name:
      return forbidden(e.name.id, e.name.ctx, e.loc);
    case ExprKind::Attribute: {
      if (!expr(*e.attribute.value)) return false;
      ExprContext ctx = e.attribute.ctx;
      // Attribute loads are never checked, and deletions only from grammar version 2 on; before
      // that, `del x.__debug__` passes.
      if (ctx == ExprContext::Load || (ctx == ExprContext::Del && version < 2)) return true;
      Loc at = e.loc;
      // For a node spanning lines, the error is placed on the end line, where the attribute name
      // is taken to end the node. Example: end_col 12 and `__debug__` (9 characters) give column
      // 3; a name longer than end_col clamps to 0.
      if (at.line != e.loc.end_line) {
        at.line = e.loc.end_line;
        uint32_t len = static_cast<uint32_t>(e.attribute.attr.size());
        at.col = len <= e.loc.end_col ? e.loc.end_col - len : 0;
      }
      return forbidden(e.attribute.attr, ctx, at);
    }
    case ExprKind::BoolOp:
      return exprs(e.bool_op.values);
    case ExprKind::NamedExpr:
      return expr(*e.named_expr.value) && expr(*e.named_expr.target, Role::Target);
    case ExprKind::BinOp:
      return expr(*e.bin_op.left) && expr(*e.bin_op.right);
    case ExprKind::UnaryOp:
      return expr(*e.unary_op.operand);
    case ExprKind::IfExp:
      return expr(*e.if_exp.test) && expr(*e.if_exp.body) && expr(*e.if_exp.orelse);
    case ExprKind::Dict:
      // A null key marks a `**mapping` entry, so only its value is walked.
      for (size_t i = 0; i < e.dict.values.size(); ++i) {
        if (e.dict.keys[i] && !expr(*e.dict.keys[i])) return false;
        if (!expr(*e.dict.values[i])) return false;
      }
      return true;
    case ExprKind::Compare:
      return expr(*e.compare.left) && exprs(e.compare.comparators);
    case ExprKind::FormattedValue:
      return expr(*e.formatted_value.value) && opt(e.formatted_value.format_spec);
    case ExprKind::Interpolation:
      return expr(*e.interpolation.value) && opt(e.interpolation.format_spec);
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      return exprs(e.joined_str.values);
    case ExprKind::Subscript:
      return expr(*e.subscript.value) && expr(*e.subscript.slice);
    case ExprKind::Slice:
      return opt(e.slice.lower) && opt(e.slice.upper) && opt(e.slice.step);
    case ExprKind::Constant:
      return true;
  }
  return true;
}

}  // namespace tw::parse::compile
