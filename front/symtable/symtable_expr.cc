// The symbol-table builder's expressions: names and their contexts,
// `yield` and `await` where they stand, annotation scopes, comprehensions
// and the scope a named expression binds in.
#include "front/symtable/symtable_builder.h"

#include <string>

namespace tw::parse::symtable_detail {

// ---------------------------------------------------------------------------
// Expressions

bool Builder::check_annotation_block(const char* what, const Loc& loc) {
  // Only the four annotation-like block kinds refuse the construct, each with its own wording
  // built from `what`; every other block kind passes and returns true.
  const Table& t = top();
  std::string w = what;
  switch (t.kind) {
    case BlockKind::AnnotationBlock:
      return fail_at(w + " cannot be used within an annotation", loc);
    case BlockKind::TypeVariableBlock:
      if (version == 0) return fail_at(w + " cannot be used within a TypeVar bound", loc);
      // In version 0 every TypeVar block says "a TypeVar bound". Later versions use the
      // description that type_variable_block stored, such as "a ParamSpec default", and fall back
      // to the bound wording when none was set.
      return fail_at(w + " cannot be used within " + (t.description ? t.description : "a TypeVar bound"), loc);
    case BlockKind::TypeAliasBlock:
      return fail_at(w + " cannot be used within a type alias", loc);
    case BlockKind::TypeParametersBlock:
      return fail_at(w + " cannot be used within the definition of a generic", loc);
    default:
      return true;
  }
}

bool Builder::yielded(const Loc& loc) {
  Table& t = top();
  // The generator flag is set before the check, so it stays on the block even when the yield is
  // refused.
  t.generator = true;
  // The error fires only when the yield's own block is a comprehension block. A lambda nested in a
  // comprehension is its own top block, so a yield inside that lambda passes here.
  if (t.comprehension) {
    switch (*t.comprehension) {
      case ComprehensionKind::List:
        return fail_at("'yield' inside list comprehension", loc);
      case ComprehensionKind::Set:
        return fail_at("'yield' inside set comprehension", loc);
      case ComprehensionKind::Dict:
        return fail_at("'yield' inside dict comprehension", loc);
      case ComprehensionKind::Generator:
        return fail_at("'yield' inside generator expression", loc);
    }
  }
  return true;
}

bool Builder::comprehension(const Expr& e, const char* name, ComprehensionKind kind, Span<Comprehension> gens,
                            const Expr* element, const Expr* value) {
  // Version 0 refuses comprehensions in any block that can see a class scope, such as a class's
  // type-parameter, bound or annotation scopes.
  if (top().can_see_class_scope && version == 0)
    return fail_at("Cannot use comprehension in annotation scope within class scope", e.loc);
  // With no generators nothing is visited, not even the element, and no block is opened.
  if (gens.empty()) return true;
  const Comprehension& first = gens[0];
  // The first iterable is visited in the enclosing block, before the comprehension block exists.
  // Raising comp_iter_expr there makes named_expression refuse `:=` inside that iterable, and
  // blocks opened within it inherit the count.
  ++top().comp_iter_expr;
  bool ok = expr(*first.iter);
  --top().comp_iter_expr;
  if (!ok) return false;
  enter_block(BlockKind::FunctionBlock, name, e.loc.line, e.loc.col);
  // The block is kept as an index, not a Table reference, because nested expressions may open
  // blocks and grow the vector.
  uint32_t b = cur();
  tables[b].comprehension = kind;
  if (first.is_async) tables[b].coroutine = true;
  if (!add_def(".0", DEF_PARAM, e.loc)) return false;
  // While comp_iter_target is set, add_def marks every bound name DEF_COMP_ITER and refuses a name
  // already declared global or nonlocal. extend_namedexpr_scope later relies on that mark.
  tables[b].comp_iter_target = true;
  ok = expr(*first.target);
  tables[b].comp_iter_target = false;
  if (!ok || !exprs(first.ifs)) return false;
  // Each later generator visits its target, then its iterable, then its conditions, all inside the
  // comprehension block. So in `[c for a in b for c in a]` the second `a` resolves to the
  // comprehension's own `a`.
  for (size_t i = 1; i < gens.size(); ++i) {
    const Comprehension& g = gens[i];
    tables[b].comp_iter_target = true;
    ok = expr(*g.target);
    tables[b].comp_iter_target = false;
    if (!ok) return false;
    ++tables[b].comp_iter_expr;
    ok = expr(*g.iter);
    --tables[b].comp_iter_expr;
    if (!ok || !exprs(g.ifs)) return false;
    if (g.is_async) tables[b].coroutine = true;
  }
  // For a dict comprehension, `element` is the key, so the value is visited before the key.
  if (value && !expr(*value)) return false;
  if (!expr(*element)) return false;
  tables[b].generator = kind == ComprehensionKind::Generator;
  // The coroutine flag is read before exit_block, because after it top() is the enclosing block.
  bool coroutine = tables[b].coroutine;
  exit_block();
  // In 3.14, an async list, set or dict comprehension must sit in an async def or in another
  // comprehension. A generator expression is exempt from this check.
  if (version == 2 && kind != ComprehensionKind::Generator && coroutine && !is_async_def() && !top().comprehension)
    return fail_at("asynchronous comprehension outside of an asynchronous function", e.loc);
  // The flag spreads outward one block at a time. An await in an inner list comprehension marks
  // the outer comprehension, which in turn marks its own parent when it exits.
  if (kind != ComprehensionKind::Generator && coroutine) top().coroutine = true;
  return true;
}

bool Builder::extend_namedexpr_scope(const Expr& target) {
  std::string_view n = target.name.id.as_str();
  // 3.12 looks the target up unmangled; later versions mangle it first.
  auto flags_in = [&](uint32_t b) { return tables[b].get(version == 0 ? n : mangled_in(b, n)); };
  // The stack is walked from the innermost block outward. Comprehension and annotation blocks are
  // passed over, and the first function or module block takes the binding.
  for (size_t i = stack.size(); i-- > 0;) {
    uint32_t b = stack[i];
    const Table& t = tables[b];
    if (t.comprehension) {
      uint32_t f = flags_in(b);
      // Both flags mean the name is this comprehension's iteration target. Targets are visited
      // before the element, so `[i := 0 for i in r]` reaches this error.
      if ((f & DEF_COMP_ITER) && (f & DEF_LOCAL))
        return fail_at("assignment expression cannot rebind comprehension iteration variable '" +
                           std::string(n) + "'",
                       target.loc);
      continue;
    }
    switch (t.kind) {
      case BlockKind::FunctionBlock: {
        uint32_t f = flags_in(b);
        // In the innermost comprehension (the current block) the name is declared nonlocal, or
        // global if the function already holds it as global. It is then bound as local in function
        // block b.
        if (!add_def(n, (f & DEF_GLOBAL) ? DEF_GLOBAL : DEF_NONLOCAL, target.loc)) return false;
        record_directive(n, target.loc);
        return add_def_in(b, n, DEF_LOCAL, target.loc.line, target.loc.col);
      }
      case BlockKind::ModuleBlock:
        // add_def with DEF_GLOBAL also copies the flag into the module table at index 0, so the
        // module sees the name as global too.
        if (!add_def(n, DEF_GLOBAL, target.loc)) return false;
        record_directive(n, target.loc);
        return add_def_in(b, n, DEF_GLOBAL, target.loc.line, target.loc.col);
      case BlockKind::ClassBlock:
        return fail_at("assignment expression within a comprehension cannot be used in a class body", target.loc);
      case BlockKind::TypeVariableBlock:
        return fail_at("assignment expression within a comprehension cannot be used in a TypeVar bound",
                       target.loc);
      case BlockKind::TypeAliasBlock:
        return fail_at("assignment expression within a comprehension cannot be used in a type alias", target.loc);
      case BlockKind::TypeParametersBlock:
        return fail_at(
            "assignment expression within a comprehension cannot be used within the definition of a generic",
            target.loc);
      case BlockKind::AnnotationBlock:
        continue;
    }
  }
  // Reached only when the walk passes every block without meeting a function, module or refusing
  // block.
  throw InternalError("assignment expression found no enclosing scope");
}

bool Builder::named_expression(const Expr& e) {
  const auto& n = e.named_expr;
  // The count is inherited by nested blocks through enter_block, so a `:=` inside a lambda within
  // an iterable is refused as well.
  if (top().comp_iter_expr > 0)
    return fail_at("assignment expression cannot be used in a comprehension iterable expression", e.loc);
  if (top().comprehension && n.target->kind == ExprKind::Name) {
    if (!extend_namedexpr_scope(*n.target)) return false;
  }
  // The value is visited before the target. After the extension above, visiting the target as a
  // Store adds DEF_LOCAL to the comprehension's nonlocal entry.
  return expr(*n.value) && expr(*n.target);
}

bool Builder::expr(const Expr& e) {
  // depth counts the nesting of expr, statement and pattern calls; passing `limit` ends the walk
  // with the recursion error, which has no location.
  if (!enter_depth()) return false;
  bool ok = true;
  switch (e.kind) {
    case ExprKind::BoolOp:
      ok = exprs(e.bool_op.values);
      break;
    case ExprKind::NamedExpr:
      ok = check_annotation_block("named expression", e.loc) && named_expression(e);
      break;
    case ExprKind::BinOp:
      ok = expr(*e.bin_op.left) && expr(*e.bin_op.right);
      break;
    case ExprKind::UnaryOp:
      ok = expr(*e.unary_op.operand);
      break;
    case ExprKind::Lambda: {
      if (top().can_see_class_scope && version == 0) {
        ok = fail_at("Cannot use lambda in annotation scope within class scope", e.loc);
        break;
      }
      const Arguments& a = *e.lambda.args;
      // Defaults are evaluated in the enclosing block. Only the parameters and the body belong to
      // the lambda's own block.
      if (!defaults(a)) return false;
      enter_block(BlockKind::FunctionBlock, "lambda", e.loc.line, e.loc.col);
      if (!parameters(a) || !expr(*e.lambda.body)) return false;
      exit_block();
      break;
    }
    case ExprKind::IfExp:
      ok = expr(*e.if_exp.test) && expr(*e.if_exp.body) && expr(*e.if_exp.orelse);
      break;
    case ExprKind::Dict:
      ok = exprs(e.dict.keys) && exprs(e.dict.values);
      break;
    case ExprKind::Set:
      ok = exprs(e.set.elts);
      break;
    case ExprKind::ListComp:
      ok = comprehension(e, "listcomp", ComprehensionKind::List, e.list_comp.generators, e.list_comp.elt, nullptr);
      break;
    case ExprKind::SetComp:
      ok = comprehension(e, "setcomp", ComprehensionKind::Set, e.set_comp.generators, e.set_comp.elt, nullptr);
      break;
    case ExprKind::GeneratorExp:
      ok = comprehension(e, "genexpr", ComprehensionKind::Generator, e.generator_exp.generators,
                         e.generator_exp.elt, nullptr);
      break;
    case ExprKind::DictComp:
      ok = comprehension(e, "dictcomp", ComprehensionKind::Dict, e.dict_comp.generators, e.dict_comp.key,
                         e.dict_comp.value);
      break;
    case ExprKind::Await:
      if (!check_annotation_block("await expression", e.loc)) return false;
      if (version == 2) {
        if (!top().function_like) return fail_at("'await' outside function", e.loc);
        if (!is_async_def() && !top().comprehension) return fail_at("'await' outside async function", e.loc);
      }
      if (!expr(*e.await.value)) return false;
      // The coroutine flag is set on whatever block is on top once the operand has been visited.
      top().coroutine = true;
      break;
    case ExprKind::Yield:
      if (!check_annotation_block("yield expression", e.loc)) return false;
      if (e.yield.value && !expr(*e.yield.value)) return false;
      ok = yielded(e.loc);
      break;
    case ExprKind::YieldFrom:
      if (!check_annotation_block("yield expression", e.loc)) return false;
      if (!expr(*e.yield_from.value)) return false;
      ok = yielded(e.loc);
      break;
    case ExprKind::Compare:
      ok = expr(*e.compare.left) && exprs(e.compare.comparators);
      break;
    case ExprKind::Call:
      // Keyword names are checked first, so only `__debug__=` can fail there (3.14). Then come the
      // callee, the positional arguments and the keyword values, in that order.
      ok = check_keywords(e.call.keywords) && expr(*e.call.func) && exprs(e.call.args);
      for (const Keyword& k : e.call.keywords)
        if (ok && !expr(*k.value)) ok = false;
      break;
    case ExprKind::FormattedValue:
      ok = expr(*e.formatted_value.value) && (!e.formatted_value.format_spec || expr(*e.formatted_value.format_spec));
      break;
    case ExprKind::Interpolation:
      ok = expr(*e.interpolation.value) && (!e.interpolation.format_spec || expr(*e.interpolation.format_spec));
      break;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      ok = exprs(e.joined_str.values);
      break;
    case ExprKind::Constant:
      break;
    case ExprKind::Attribute:
      // The attribute name is checked as well, so `x.__debug__ = 1` fails in 3.14.
      ok = check_name(e.attribute.attr, e.attribute.ctx, e.loc) && expr(*e.attribute.value);
      break;
    case ExprKind::Subscript:
      ok = expr(*e.subscript.value) && expr(*e.subscript.slice);
      break;
    case ExprKind::Starred:
      ok = expr(*e.starred.value);
      break;
    case ExprKind::Name: {
      // The flag is set only while annotation() walks the annotations of a function body, so the
      // names in those annotations are never recorded. The walk still descends, so yield, await
      // and `:=` in them are still refused.
      if (top().in_unevaluated_annotation) break;
      const Ident& id = e.name.id;
      if (e.name.ctx == ExprContext::Load) {
        ok = add_def(id, USE, e.loc);
        // A loaded `super` in a function-like block also adds a use of `__class__`.
        if (ok && top().function_like && id == "super") ok = add_def("__class__", USE, e.loc);
      } else {
        // Both Store and Del contexts land here. After the __debug__ check, deleting a name binds
        // it locally just as assigning does.
        ok = check_name(id, e.name.ctx, e.loc) && add_def(id, DEF_LOCAL, e.loc);
      }
      break;
    }
    case ExprKind::List:
      ok = exprs(e.list.elts);
      break;
    case ExprKind::Tuple:
      ok = exprs(e.tuple.elts);
      break;
    case ExprKind::Slice:
      ok = (!e.slice.lower || expr(*e.slice.lower)) && (!e.slice.upper || expr(*e.slice.upper)) &&
           (!e.slice.step || expr(*e.slice.step));
      break;
  }
  --depth;
  return ok;
}

}  // namespace tw::parse::symtable_detail
