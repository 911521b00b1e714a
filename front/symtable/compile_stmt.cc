// The code generator's checks of statements: functions and classes with
// their parameters, annotations and type parameters; the frame blocks of
// loops, try, with and except*, which decide what `return`, `break` and
// `continue` may do; async statements outside async functions; a future
// import after the leading ones. The yield search that finds the functions
// that are async generators lives here too.
#include "front/symtable/compile_codegen.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tw::parse::compile {
namespace {

// Whether `a` lies after `b` (line, then column), as the compiler compares
// a future import with the last leading one.
bool location_is_after(const Loc& a, uint32_t line, uint32_t col, bool have) {
  if (!have) return true;
  return a.line > line || (a.line == line && a.col > col);
}

// ---------------------------------------------------------------------------
// Blocks of code that belong to the scope where they stand: what the symbol
// table records in the enclosing block for a nested def, class, lambda or
// comprehension (decorators, defaults, bases, the first iterable, ...).

// Walks what the symbol table records in a function's own block and notes
// whether it yields and whether it awaits (an `await`, or an async list, set
// or dict comprehension, whose coroutine flag passes to the function). A
// function that does both is an async generator to the code generator, even
// a plain `def`.
struct YieldSearch {
  // Compared with 2 as elsewhere in this code, whose comments tie 2 to 3.14; annotations are
  // walked only below it.
  uint8_t version;
  bool future_annotations;
  bool found = false;
  bool awaits = false;

  // Once both flags are set nothing can change the result, so every walker below stops early.
  bool done() const { return found && awaits; }
  void stmts(Span<Stmt*> list) {
    for (Stmt* s : list) {
      if (done()) return;
      stmt(*s);
    }
  }
  void exprs(Span<Expr*> list) {
    for (Expr* e : list)
      if (e && !done()) expr(*e);
  }
  void opt(const Expr* e) {
    if (e && !done()) expr(*e);
  }
  void arg_annotations(const Arguments& a) {
    for (const Arg& p : a.posonlyargs) opt(p.annotation);
    for (const Arg& p : a.args) opt(p.annotation);
    if (a.vararg) opt(a.vararg->annotation);
    if (a.kwarg) opt(a.kwarg->annotation);
    for (const Arg& p : a.kwonlyargs) opt(p.annotation);
  }
  void stmt(const Stmt& s) {
    switch (s.kind) {
      // A nested def contributes only its defaults, decorators and, when they are evaluated
      // eagerly, its annotations. Its body is its own scope, so a yield there does not count.
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef: {
        const auto& f = s.function_def;
        exprs(f.args->defaults);
        exprs(f.args->kw_defaults);
        exprs(f.decorator_list);
        if (f.type_params.empty() && version < 2 && !future_annotations) {
          arg_annotations(*f.args);
          opt(f.returns);
        }
        return;
      }
      case StmtKind::ClassDef:
        exprs(s.class_def.decorator_list);
        // With type parameters, bases and keywords are evaluated in the type-parameter scope, not
        // here. The class body is never walked.
        if (s.class_def.type_params.empty()) {
          exprs(s.class_def.bases);
          for (const Keyword& k : s.class_def.keywords) opt(k.value);
        }
        return;
      case StmtKind::Return:
        opt(s.return_.value);
        return;
      case StmtKind::Delete:
        exprs(s.delete_.targets);
        return;
      case StmtKind::Assign:
        exprs(s.assign.targets);
        opt(s.assign.value);
        return;
      // Only the name is walked. The alias value is left alone, as the code generator also checks
      // it in a scope of its own.
      case StmtKind::TypeAlias:
        opt(s.type_alias.name);
        return;
      case StmtKind::AugAssign:
        opt(s.aug_assign.target);
        opt(s.aug_assign.value);
        return;
      case StmtKind::AnnAssign:
        opt(s.ann_assign.target);
        // The annotation is walked under the same conditions as a function's annotations.
        if (version < 2 && !future_annotations) opt(s.ann_assign.annotation);
        opt(s.ann_assign.value);
        return;
      case StmtKind::For:
      case StmtKind::AsyncFor:
        opt(s.for_.target);
        opt(s.for_.iter);
        stmts(s.for_.body);
        stmts(s.for_.orelse);
        return;
      case StmtKind::While:
        opt(s.while_.test);
        stmts(s.while_.body);
        stmts(s.while_.orelse);
        return;
      case StmtKind::If:
        opt(s.if_.test);
        stmts(s.if_.body);
        stmts(s.if_.orelse);
        return;
      case StmtKind::With:
      case StmtKind::AsyncWith:
        for (const WithItem& w : s.with.items) {
          opt(w.context_expr);
          opt(w.optional_vars);
        }
        stmts(s.with.body);
        return;
      case StmtKind::Match:
        opt(s.match.subject);
        for (const MatchCase& c : s.match.cases) {
          // Patterns can hold expressions only through value patterns, mapping keys and class
          // names. pattern() walks those.
          pattern(*c.pattern);
          opt(c.guard);
          stmts(c.body);
        }
        return;
      case StmtKind::Raise:
        opt(s.raise.exc);
        opt(s.raise.cause);
        return;
      // Handler names are identifiers, so only the handler types and the bodies are walked.
      case StmtKind::Try:
      case StmtKind::TryStar:
        stmts(s.try_.body);
        for (const ExceptHandler& h : s.try_.handlers) {
          opt(h.type);
          stmts(h.body);
        }
        stmts(s.try_.orelse);
        stmts(s.try_.finalbody);
        return;
      case StmtKind::Assert:
        opt(s.assert_.test);
        opt(s.assert_.msg);
        return;
      case StmtKind::Expr:
        opt(s.expr.value);
        return;
      default:
        return;
    }
  }
  void pattern(const Pattern& p) {
    switch (p.kind) {
      case PatternKind::MatchValue:
        opt(p.match_value.value);
        return;
      case PatternKind::MatchSequence:
        for (Pattern* q : p.match_sequence.patterns) pattern(*q);
        return;
      case PatternKind::MatchOr:
        for (Pattern* q : p.match_or.patterns) pattern(*q);
        return;
      case PatternKind::MatchMapping:
        exprs(p.match_mapping.keys);
        for (Pattern* q : p.match_mapping.patterns) pattern(*q);
        return;
      case PatternKind::MatchClass:
        opt(p.match_class.cls);
        for (Pattern* q : p.match_class.patterns) pattern(*q);
        for (Pattern* q : p.match_class.kwd_patterns) pattern(*q);
        return;
      case PatternKind::MatchAs:
        if (p.match_as.pattern) pattern(*p.match_as.pattern);
        return;
      default:
        return;
    }
  }
  void expr(const Expr& e);
};

void YieldSearch::expr(const Expr& e) {
  if (done()) return;
  switch (e.kind) {
    // The yielded value is still walked, since it may contain an await.
    case ExprKind::Yield:
      found = true;
      opt(e.yield.value);
      return;
    case ExprKind::YieldFrom:
      found = true;
      opt(e.yield_from.value);
      return;
    // A lambda's body is its own scope; only its defaults are evaluated here.
    case ExprKind::Lambda:
      exprs(e.lambda.args->defaults);
      exprs(e.lambda.args->kw_defaults);
      return;
    // Only the first iterable is evaluated in the enclosing scope. An async list or set
    // comprehension marks the function as awaiting, but an async generator expression does not.
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      if (e.kind != ExprKind::GeneratorExp && comprehension_is_async(e)) awaits = true;
      // Guards against an empty generator list before reading the first iterable.
      if (!e.list_comp.generators.empty()) opt(e.list_comp.generators[0].iter);
      return;
    case ExprKind::DictComp:
      if (comprehension_is_async(e)) awaits = true;
      if (!e.dict_comp.generators.empty()) opt(e.dict_comp.generators[0].iter);
      return;
    case ExprKind::BoolOp:
      exprs(e.bool_op.values);
      return;
    case ExprKind::NamedExpr:
      opt(e.named_expr.target);
      opt(e.named_expr.value);
      return;
    case ExprKind::BinOp:
      opt(e.bin_op.left);
      opt(e.bin_op.right);
      return;
    case ExprKind::UnaryOp:
      opt(e.unary_op.operand);
      return;
    case ExprKind::IfExp:
      opt(e.if_exp.test);
      opt(e.if_exp.body);
      opt(e.if_exp.orelse);
      return;
    case ExprKind::Dict:
      exprs(e.dict.keys);
      exprs(e.dict.values);
      return;
    case ExprKind::Set:
      exprs(e.set.elts);
      return;
    case ExprKind::Await:
      awaits = true;
      opt(e.await.value);
      return;
    case ExprKind::Compare:
      opt(e.compare.left);
      exprs(e.compare.comparators);
      return;
    case ExprKind::Call:
      opt(e.call.func);
      exprs(e.call.args);
      for (const Keyword& k : e.call.keywords) opt(k.value);
      return;
    case ExprKind::FormattedValue:
      opt(e.formatted_value.value);
      opt(e.formatted_value.format_spec);
      return;
    case ExprKind::Interpolation:
      opt(e.interpolation.value);
      opt(e.interpolation.format_spec);
      return;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      exprs(e.joined_str.values);
      return;
    case ExprKind::Attribute:
      opt(e.attribute.value);
      return;
    case ExprKind::Subscript:
      opt(e.subscript.value);
      opt(e.subscript.slice);
      return;
    case ExprKind::Starred:
      opt(e.starred.value);
      return;
    case ExprKind::List:
      exprs(e.list.elts);
      return;
    case ExprKind::Tuple:
      exprs(e.tuple.elts);
      return;
    case ExprKind::Slice:
      opt(e.slice.lower);
      opt(e.slice.upper);
      opt(e.slice.step);
      return;
    default:
      return;
  }
}

}  // namespace

// Parameter names are checked as store targets in order: positional-only, ordinary, *args,
// keyword-only, **kwargs. The first refusal stops the check.
bool Codegen::check_debug_args(const Arguments& a) {
  for (const Arg& p : a.posonlyargs)
    if (!forbidden(p.arg, ExprContext::Store, p.loc)) return false;
  for (const Arg& p : a.args)
    if (!forbidden(p.arg, ExprContext::Store, p.loc)) return false;
  if (a.vararg && !forbidden(a.vararg->arg, ExprContext::Store, a.vararg->loc)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (!forbidden(p.arg, ExprContext::Store, p.loc)) return false;
  if (a.kwarg && !forbidden(a.kwarg->arg, ExprContext::Store, a.kwarg->loc)) return false;
  return true;
}

bool Codegen::default_arguments(const Arguments& a) {
  if (!exprs(a.defaults)) return false;
  return exprs(a.kw_defaults);
}

bool Codegen::annotations(const Arguments& a, const Expr* returns) {
  // Under `from __future__ import annotations` no annotation is evaluated, so none is checked.
  if (future_annotations) return true;
  auto one = [&](const Expr* ann) {
    if (!ann) return true;
    // A starred annotation such as `*args: *Ts` has only its operand checked, since the star
    // itself is part of the annotation syntax.
    if (ann->kind == ExprKind::Starred) return expr(*ann->starred.value);
    return expr(*ann);
  };
  // Ordinary parameters are checked before positional-only ones. This order decides which of
  // several errors is reported.
  for (const Arg& p : a.args)
    if (!one(p.annotation)) return false;
  for (const Arg& p : a.posonlyargs)
    if (!one(p.annotation)) return false;
  if (a.vararg && !one(a.vararg->annotation)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (!one(p.annotation)) return false;
  if (a.kwarg && !one(a.kwarg->annotation)) return false;
  return one(returns);
}

bool Codegen::type_params(Span<TypeParam*> list) {
  // Each bound and default is checked in a Lambda frame of its own, inside the type-parameter
  // frame.
  return in_frame(FrameKind::TypeParams, false, [&] {
    bool seen_default = false;
    for (const TypeParam* tp : list) {
      const Ident* name = nullptr;
      const Expr* bound = nullptr;
      const Expr* dflt = nullptr;
      switch (tp->kind) {
        case TypeParamKind::TypeVar:
          name = &tp->type_var.name;
          bound = tp->type_var.bound;
          dflt = tp->type_var.default_value;
          break;
        case TypeParamKind::ParamSpec:
          name = &tp->param_spec.name;
          dflt = tp->param_spec.default_value;
          break;
        case TypeParamKind::TypeVarTuple:
          name = &tp->type_var_tuple.name;
          dflt = tp->type_var_tuple.default_value;
          break;
      }
      if (bound && !in_frame(FrameKind::Lambda, false, [&] { return expr(*bound); })) return false;
      // A TypeVarTuple's default may be starred ("*Ts = *tuple[int]"); the
      // star is unpacked there, so only its operand is an ordinary value.
      const Expr* checked = dflt;
      if (dflt && tp->kind == TypeParamKind::TypeVarTuple && dflt->kind == ExprKind::Starred)
        checked = dflt->starred.value;
      if (checked && !in_frame(FrameKind::Lambda, false, [&] { return expr(*checked); })) return false;
      // A default, once seen, requires defaults on every later parameter. `[T = int, U]` fails on
      // U.
      if (dflt) {
        seen_default = true;
      } else if (seen_default) {
        return fail("non-default type parameter '" + std::string(name->as_str()) + "' follows default type parameter",
                    tp->loc);
      }
      // The name is checked last, so errors in its bound or default are reported first.
      if (!forbidden(*name, ExprContext::Store, tp->loc)) return false;
    }
    return true;
  });
}

bool Codegen::function(const Stmt& s, bool is_async) {
  const auto& f = s.function_def;
  // Parameter names, decorators and defaults are checked first, in the enclosing scope.
  // Annotations and body follow, inside the type-parameter frame when there are type parameters.
  if (!check_debug_args(*f.args)) return false;
  if (!exprs(f.decorator_list)) return false;
  if (!default_arguments(*f.args)) return false;
  auto rest = [&] {
    if (!annotations(*f.args, f.returns)) return false;
    bool async_gen = false;
    bool wrapped = false;
    if (have_table) {
      uintptr_t at = reinterpret_cast<uintptr_t>(&s);
      // def_flags must be sorted by (address, flags). Searching with flags 0 finds the first entry
      // for this statement, and a statement with no entry gets flags 0.
      auto it = std::lower_bound(def_flags.begin(), def_flags.end(), std::make_pair(at, uint8_t{0}));
      uint8_t flags = it != def_flags.end() && it->first == at ? it->second : 0;
      async_gen = flags & kAsyncGenerator;
      wrapped = flags & kGeneratorOrCoroutine;
    } else {
      YieldSearch ys{version, future_annotations};
      // An `async def` starts out awaiting, so any yield in it makes it an async generator. A
      // plain def with both yield and await becomes one too.
      ys.awaits = is_async;
      ys.stmts(f.body);
      async_gen = ys.found && ys.awaits;
      // wrapped marks a generator or coroutine; in_frame receives it only from version 1 on.
      wrapped = ys.found || ys.awaits;
    }
    return in_frame(
        is_async ? FrameKind::AsyncFunction : FrameKind::Function, async_gen, [&] { return statements(f.body); },
        wrapped && version >= 1);
  };
  if (!f.type_params.empty()) {
    if (!type_params(f.type_params)) return false;
    if (!in_frame(FrameKind::TypeParams, false, rest)) return false;
  } else if (!rest()) {
    return false;
  }
  // The function's own name is checked as a store target last, after everything inside it.
  return forbidden(f.name, ExprContext::Store, s.loc);
}

bool Codegen::class_def(const Stmt& s) {
  const auto& c = s.class_def;
  if (!exprs(c.decorator_list)) return false;
  auto rest = [&] {
    // The class body is checked before its bases and keywords. With type parameters both happen in
    // the type-parameter frame.
    if (!in_frame(FrameKind::Class, false, [&] { return statements(c.body); })) return false;
    return call_helper(c.bases, c.keywords);
  };
  if (!c.type_params.empty()) {
    if (!type_params(c.type_params)) return false;
    if (!in_frame(FrameKind::TypeParams, false, rest)) return false;
  } else if (!rest()) {
    return false;
  }
  return forbidden(c.name, ExprContext::Store, s.loc);
}

// Leaving blocks by return, break or continue, as the compiler unwinds them
// from the innermost: an except* handler on the way is an error; a finally
// body on the way is compiled once more (before 3.14), with the blocks from
// its try statement up set aside (and a block holding the return value when
// there is one), so an error in it comes before anything later in the try
// body. Once a with or finally block is left, the compiler no longer knows
// the statement's position, and an error it then reports has none.
bool Codegen::unwind(const Loc& loc, bool to_loop, bool preserve_value, bool& found_loop) {
  // Blocks are visited from the innermost out, within the current frame only.
  found_loop = false;
  bool located = true;
  for (size_t i = frame().blocks.size(); i-- > 0;) {
    FBlock b = frame().blocks[i];
    // err->located records whether a with or finally block was left before the except* block was
    // met.
    if (b == FBlock::ExceptionGroupHandler) {
      fail("'break', 'continue' and 'return' cannot appear in an except* block", loc);
      err->located = located;
      return false;
    }
    // break and continue stop at the innermost loop. return walks past loops to the frame's edge.
    if (to_loop && (b == FBlock::WhileLoop || b == FBlock::ForLoop)) {
      found_loop = true;
      return true;
    }
    if (b == FBlock::With || b == FBlock::AsyncWith) {
      located = false;
    } else if (b == FBlock::FinallyTry) {
      // 3.14 no longer compiles the finally body at the exit.
      if (version < 2 && !finally_on_exit(i, preserve_value, loc)) return false;
      located = false;
    }
  }
  return true;
}

bool Codegen::finally_on_exit(size_t i, bool preserve_value, const Loc& loc) {
  // The block stack keeps the try statement for each finally block, stored there by try_stmt.
  const Stmt* t = frame().blocks.data[i];
  // Each try statement is re-checked at most once per combination of preserve_value and
  // depth_only. For example, preserve_value true with depth_only false gives key value 1, so a
  // second `return x` in the same try body skips the re-check.
  std::pair<uintptr_t, size_t> key{reinterpret_cast<uintptr_t>(t), size_t{preserve_value} | size_t{depth_only} << 1};
  if (unwound.count(key)) return true;
  BlockStack saved = frame().blocks;
  // The stack is cut down to the blocks outside the try, so the finally body sees only what
  // encloses the try statement.
  frame().blocks.count = static_cast<uint8_t>(i);
  auto body = [&] { return statements(t->try_.finalbody); };
  // Below the limit, as the try statement's own block was.
  bool ok = preserve_value ? in_block(FBlock::PopValue, loc, body) : body();
  frame().blocks = saved;
  // Only successes are remembered; a failure ends checking anyway.
  if (ok) unwound.insert(key);
  return ok;
}

bool Codegen::aliases(Span<Alias> names, const Loc& stmt_loc) {
  for (const Alias& a : names) {
    // The bound name is the asname, or else the first dotted part: `import a.b.c` binds `a`. `*`
    // binds nothing here.
    std::string_view bound = a.asname ? a.asname.as_str() : a.name.as_str();
    if (bound == "*") continue;
    size_t dot = bound.find('.');
    if (dot != std::string_view::npos) bound = bound.substr(0, dot);
    if (!forbidden(bound, ExprContext::Store, version == 2 ? a.loc : stmt_loc)) return false;
  }
  return true;
}

// The subscript of an annotated target without a value is evaluated on its
// own: the elements of a tuple one by one, each as a plain value, so a star
// there has nothing to unpack into.
bool Codegen::ann_subscript(const Expr& e) {
  // Nested tuples are flattened recursively, so `x[a, (b, c)]: int` checks a, b and c one by one.
  if (e.kind != ExprKind::Tuple) return expr(e);
  for (const Expr* x : e.tuple.elts)
    if (!ann_subscript(*x)) return false;
  return true;
}

bool Codegen::ann_assign(const Stmt& s) {
  const auto& a = s.ann_assign;
  // With a value, the value is checked first and then the whole target as an assignment target.
  if (a.value) {
    if (!expr(*a.value) || !expr(*a.target, Role::Target)) return false;
  }
  FrameKind k = frame().kind;
  // Annotations are evaluated only at module or class level, and only without future annotations.
  bool evaluated = !future_annotations && (k == FrameKind::Module || k == FrameKind::Class);
  switch (a.target->kind) {
    case ExprKind::Name:
      if (!forbidden(a.target->name.id, ExprContext::Store, s.loc)) return false;
      // Only a simple name target (not parenthesized) has its annotation evaluated here.
      if (a.simple && evaluated && !expr(*a.annotation)) return false;
      break;
    case ExprKind::Attribute:
      // Without a value, the attribute name and the object are checked here, because no assignment
      // target check covered them.
      if (!a.value && !forbidden(a.target->attribute.attr, ExprContext::Store, s.loc)) return false;
      if (!a.value && !expr(*a.target->attribute.value)) return false;
      break;
    case ExprKind::Subscript:
      if (!a.value && (!expr(*a.target->subscript.value) || !ann_subscript(*a.target->subscript.slice))) return false;
      break;
    default:
      break;
  }
  // 3.14 never evaluates the annotation of a complex target.
  if (!a.simple && evaluated && version < 2 && !expr(*a.annotation)) return false;
  return true;
}

bool Codegen::try_except(const Stmt& s) {
  const auto& t = s.try_;
  // The try body runs under a TryExcept block. The else clause is checked outside any of these
  // blocks, before the handlers.
  if (!in_block(FBlock::TryExcept, s.loc, [&] { return statements(t.body); })) return false;
  if (!statements(t.orelse)) return false;
  return in_block(FBlock::ExceptionHandler, s.loc, [&] {
    size_t n = t.handlers.size();
    for (size_t i = 0; i < n; ++i) {
      const ExceptHandler& h = t.handlers[i];
      // A bare `except:` followed by another handler fails at the bare handler.
      if (!h.type && i + 1 < n) return fail("default 'except:' must be last", h.loc);
      if (h.type && !expr(*h.type)) return false;
      if (h.name && !forbidden(h.name, ExprContext::Store, h.loc)) return false;
      if (!in_block(FBlock::HandlerCleanup, h.loc, [&] { return statements(h.body); })) return false;
    }
    return true;
  });
}

bool Codegen::try_star(const Stmt& s) {
  const auto& t = s.try_;
  if (!in_block(FBlock::TryExcept, s.loc, [&] { return statements(t.body); })) return false;
  // Handler bodies sit under an ExceptionGroupHandler block, so unwind rejects break, continue and
  // return in them. The else clause is checked after the handlers here.
  if (!in_block(FBlock::ExceptionGroupHandler, s.loc, [&] {
        for (const ExceptHandler& h : t.handlers) {
          if (h.type && !expr(*h.type)) return false;
          if (h.name && !forbidden(h.name, ExprContext::Store, h.loc)) return false;
          if (!in_block(FBlock::HandlerCleanup, h.loc, [&] { return statements(h.body); })) return false;
        }
        return true;
      }))
    return false;
  return statements(t.orelse);
}

bool Codegen::try_stmt(const Stmt& s) {
  const auto& t = s.try_;
  bool star = s.kind == StmtKind::TryStar;
  if (t.finalbody.empty()) return star ? try_star(s) : try_except(s);
  // The try part runs under a FinallyTry block that carries the statement, which is how
  // finally_on_exit finds the finally body.
  if (!in_block(
          FBlock::FinallyTry, s.loc,
          [&] {
            if (!t.handlers.empty()) return star ? try_star(s) : try_except(s);
            return statements(t.body);
          },
          &s))
    return false;
  // The finally body is checked once as the normal path.
  if (!statements(t.finalbody)) return false;
  bool saved = depth_only;
  depth_only = true;
  // It is checked again, one block deeper under FinallyEnd and with depth_only set. In that mode,
  // statement() skips any statement already walked at the same block depth. depth_only is restored
  // afterwards so enclosing code keeps its mode.
  bool ok = in_block(FBlock::FinallyEnd, s.loc, [&] { return statements(t.finalbody); });
  depth_only = saved;
  return ok;
}

bool Codegen::with_stmt(const Stmt& s, size_t pos, bool is_async) {
  const auto& w = s.with;
  // Tested at each level of the recursion; only the first level can fail it, since the frame does
  // not change.
  if (is_async && frame().kind != FrameKind::AsyncFunction)
    return fail("'async with' outside async function", s.loc);
  const WithItem& item = w.items[pos];
  // Each item's context expression is checked before its block is entered. Its target and
  // everything after are checked inside, so items nest one block each.
  if (!expr(*item.context_expr)) return false;
  // Version 0 places the block at the statement; later versions place it at the item's expression.
  const Loc& at = version == 0 ? s.loc : item.context_expr->loc;
  return in_block(is_async ? FBlock::AsyncWith : FBlock::With, at, [&] {
    if (item.optional_vars && !expr(*item.optional_vars, Role::Target)) return false;
    if (pos + 1 == w.items.size()) return statements(w.body);
    return with_stmt(s, pos + 1, is_async);
  });
}

bool Codegen::statement(const Stmt& s) {
  // The key pairs the statement with its block depth. In depth_only mode the same statement at the
  // same depth is walked once.
  std::pair<uintptr_t, size_t> key{reinterpret_cast<uintptr_t>(&s), frame().blocks.size()};
  if (depth_only && walked.count(key)) return true;
  if (!enter_depth()) return false;
  bool ok = true;
  switch (s.kind) {
    case StmtKind::FunctionDef:
      ok = function(s, false);
      break;
    case StmtKind::AsyncFunctionDef:
      ok = function(s, true);
      break;
    case StmtKind::ClassDef:
      ok = class_def(s);
      break;
    case StmtKind::Return: {
      if (!function_like()) {
        ok = fail("'return' outside function", s.loc);
        break;
      }
      const Expr* v = s.return_.value;
      // async_generator is the flag function() passed to in_frame for this frame.
      if (v && frame().async_generator) {
        ok = fail("'return' with value in async generator", s.loc);
        break;
      }
      Loc at = s.loc;
      // A constant return value is not checked. The error position moves to the constant when it
      // starts on the return's line.
      if (v && v->kind == ExprKind::Constant) {
        if (v->loc.line == s.loc.line) at = v->loc;
      } else if (v && !expr(*v)) {
        ok = false;
        break;
      }
      bool loop;
      // Only a non-constant value needs to be kept across a finally, so `return x` uses a PopValue
      // block and `return 1` does not.
      ok = unwind(at, false, v && v->kind != ExprKind::Constant, loop);
      break;
    }
    case StmtKind::Delete:
      ok = exprs(s.delete_.targets, Role::Target);
      break;
    case StmtKind::Assign:
      // The value is checked before the targets.
      ok = expr(*s.assign.value) && exprs(s.assign.targets, Role::Target);
      break;
    case StmtKind::TypeAlias: {
      const auto& t = s.type_alias;
      // The alias value gets a Lambda frame, inside the type-parameter frame when there are type
      // parameters. The alias name is checked only after the value.
      auto value = [&] { return in_frame(FrameKind::Lambda, false, [&] { return expr(*t.value); }); };
      if (!t.type_params.empty()) {
        ok = type_params(t.type_params) && in_frame(FrameKind::TypeParams, false, value);
      } else {
        ok = value();
      }
      if (ok && t.name->kind == ExprKind::Name)
        ok = forbidden(t.name->name.id, ExprContext::Store, version == 2 ? t.name->loc : s.loc);
      break;
    }
    case StmtKind::AugAssign: {
      const Expr& t = *s.aug_assign.target;
      // The target's object and subscript are checked before the value. The name check, and in
      // version 2 the attribute-name check, come after it.
      switch (t.kind) {
        case ExprKind::Attribute:
          ok = expr(*t.attribute.value);
          break;
        case ExprKind::Subscript:
          ok = expr(*t.subscript.value) && expr(*t.subscript.slice);
          break;
        default:
          break;
      }
      ok = ok && expr(*s.aug_assign.value);
      if (ok && t.kind == ExprKind::Name) ok = forbidden(t.name.id, ExprContext::Store, s.loc);
      if (ok && t.kind == ExprKind::Attribute && version == 2)
        ok = forbidden(t.attribute.attr, ExprContext::Store, t.loc);
      break;
    }
    case StmtKind::AnnAssign:
      ok = ann_assign(s);
      break;
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& f = s.for_;
      if (s.kind == StmtKind::AsyncFor && frame().kind != FrameKind::AsyncFunction) {
        ok = fail("'async for' outside async function", s.loc);
        break;
      }
      // The iterable is checked outside the loop block, the target and body inside it. The else
      // clause is outside, so a break there refers to an enclosing loop.
      ok = expr(*f.iter) &&
           in_block(FBlock::ForLoop, s.loc, [&] { return expr(*f.target, Role::Target) && statements(f.body); }) &&
           statements(f.orelse);
      break;
    }
    case StmtKind::While: {
      const auto& w = s.while_;
      // The while test sits inside the loop block, unlike a for's iterable.
      ok = in_block(FBlock::WhileLoop, s.loc, [&] { return expr(*w.test) && statements(w.body); }) &&
           statements(w.orelse);
      break;
    }
    case StmtKind::If:
      ok = expr(*s.if_.test) && statements(s.if_.body) && statements(s.if_.orelse);
      break;
    case StmtKind::With:
      ok = with_stmt(s, 0, false);
      break;
    case StmtKind::AsyncWith:
      ok = with_stmt(s, 0, true);
      break;
    case StmtKind::Match:
      ok = match(s);
      break;
    case StmtKind::Raise:
      ok = opt(s.raise.exc) && opt(s.raise.cause);
      break;
    case StmtKind::Try:
    case StmtKind::TryStar:
      ok = try_stmt(s);
      break;
    case StmtKind::Assert:
      ok = expr(*s.assert_.test) && opt(s.assert_.msg);
      break;
    case StmtKind::Import:
      ok = aliases(s.import_.names, s.loc);
      break;
    case StmtKind::ImportFrom:
      // A future import placed after the last leading one fails. Others are checked as ordinary
      // imports.
      if (is_future(s, version) && location_is_after(s.loc, future_line, future_col, have_future)) {
        ok = fail("from __future__ imports must occur at the beginning of the file", s.loc);
        break;
      }
      ok = aliases(s.import_from.names, s.loc);
      break;
    case StmtKind::Expr:
      // Constant expression statements such as docstrings have nothing to check.
      ok = s.expr.value->kind == ExprKind::Constant || expr(*s.expr.value);
      break;
    case StmtKind::Break:
    case StmtKind::Continue: {
      bool loop;
      ok = unwind(s.loc, true, false, loop);
      // The message depends on the statement when no loop lies between it and the frame's edge.
      if (ok && !loop)
        ok = fail(s.kind == StmtKind::Break ? "'break' outside loop" : "'continue' not properly in loop", s.loc);
      break;
    }
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
      break;
  }
  --depth;
  // Only successful statements walked in depth_only mode are recorded.
  if (ok && depth_only) walked.insert(key);
  return ok;
}

}  // namespace tw::parse::compile
