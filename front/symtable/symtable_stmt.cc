// The symbol-table builder's statements: definitions of functions and
// classes with their parameters, annotations and type-parameter scopes,
// imports, global and nonlocal, exception handlers and match patterns.
#include "front/symtable/symtable_builder.h"

#include <string>

namespace tw::parse::symtable_detail {

bool Builder::global_or_nonlocal(const Stmt& s, Span<Ident> names, bool is_global) {
  const char* word = is_global ? "global" : "nonlocal";
  for (const Ident& n : names) {
    uint32_t c = lookup(n);
    // Any earlier parameter, use, annotation or binding in the current block fails, tested in that
    // order. For example, `x = 1` followed by `global x` gives "assigned to before global
    // declaration".
    if (c & (DEF_PARAM | DEF_LOCAL | USE | DEF_ANNOT)) {
      std::string msg;
      std::string name(n.as_str());
      if (c & DEF_PARAM)
        msg = "name '" + name + "' is parameter and " + word;
      else if (c & USE)
        msg = "name '" + name + "' is used prior to " + word + " declaration";
      else if (c & DEF_ANNOT)
        msg = "annotated name '" + name + "' can't be " + word;
      else
        msg = "name '" + name + "' is assigned to before " + word + " declaration";
      return fail_at(msg, s.loc);
    }
    // A DEF_GLOBAL here also reaches the module table through add_def_in.
    if (!add_def(n, is_global ? DEF_GLOBAL : DEF_NONLOCAL, s.loc)) return false;
    // The directive stores the mangled name together with the statement's location.
    record_directive(n, s.loc);
  }
  return true;
}

bool Builder::aliases(Span<Alias> names) {
  for (const Alias& a : names) {
    // The bound name is the `as` name if there is one, otherwise the imported name. For `import
    // a.b.c` only `a` is bound, because of the cut at the first dot.
    std::string_view bound = a.asname ? a.asname.as_str() : a.name.as_str();
    // A star import binds nothing and is allowed only when the current block is the module.
    if (bound == "*") {
      if (top().kind != BlockKind::ModuleBlock) return fail_at("import * only allowed at module level", a.loc);
      continue;
    }
    size_t dot = bound.find('.');
    if (dot != std::string_view::npos) bound = bound.substr(0, dot);
    if (!check_name(bound, ExprContext::Store, a.loc)) return false;
    if (!add_def(bound, DEF_IMPORT, a.loc)) return false;
  }
  return true;
}

bool Builder::handler(const ExceptHandler& h) {
  if (h.type && !expr(*h.type)) return false;
  // The exception type is visited before the handler's name is bound as a local; the body comes
  // after both.
  if (h.name && (!check_name(h.name, ExprContext::Store, h.loc) || !add_def(h.name, DEF_LOCAL, h.loc))) return false;
  return statements(h.body);
}

bool Builder::defaults(const Arguments& a) {
  // Positional defaults, then keyword-only defaults, are evaluated in the current block, which is
  // the block that contains the definition. exprs skips null keyword-only entries.
  if (!exprs(a.defaults)) return false;
  return exprs(a.kw_defaults);
}

// Each name becomes DEF_PARAM, and a repeated name fails in add_def as a duplicate argument. The
// order is positional-only, regular, keyword-only, *args, **kwargs, so in `def f(a, *, a)` the
// error is reported at the keyword-only `a`.
bool Builder::parameters(const Arguments& a) {
  for (const Arg& p : a.posonlyargs)
    if (!check_name(p.arg, ExprContext::Store, p.loc) || !add_def(p.arg, DEF_PARAM, p.loc)) return false;
  for (const Arg& p : a.args)
    if (!check_name(p.arg, ExprContext::Store, p.loc) || !add_def(p.arg, DEF_PARAM, p.loc)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (!check_name(p.arg, ExprContext::Store, p.loc) || !add_def(p.arg, DEF_PARAM, p.loc)) return false;
  for (const Arg* p : {a.vararg, a.kwarg})
    if (p && (!check_name(p->arg, ExprContext::Store, p->loc) || !add_def(p->arg, DEF_PARAM, p->loc))) return false;
  return true;
}

bool Builder::arg_annotations(const Arguments& a) {
  // Annotations are visited in the order positional-only, regular, *args, **kwargs, keyword-only,
  // which differs from the order in parameters.
  for (const Arg& p : a.posonlyargs)
    if (p.annotation && !expr(*p.annotation)) return false;
  for (const Arg& p : a.args)
    if (p.annotation && !expr(*p.annotation)) return false;
  if (a.vararg && a.vararg->annotation && !expr(*a.vararg->annotation)) return false;
  if (a.kwarg && a.kwarg->annotation && !expr(*a.kwarg->annotation)) return false;
  for (const Arg& p : a.kwonlyargs)
    if (p.annotation && !expr(*p.annotation)) return false;
  return true;
}

bool Builder::annotation(const Expr& e) {
  // Before 3.14 the annotation is evaluated in the current block. With future annotations it goes
  // into a throwaway "_annotation" block, which enter_block never attaches as a child for these
  // versions.
  if (version < 2) {
    if (future_annotations) enter_block(BlockKind::AnnotationBlock, "_annotation", e.loc.line, e.loc.col);
    bool ok = expr(e);
    if (future_annotations) exit_block();
    return ok;
  }
  uint32_t b = cur();
  Table& bt = tables[b];
  // In 3.14, the first annotation in a module, or in a class body while inside conditional code,
  // adds one use of `__conditional_annotations__`. has_conditional_annotations stops that from
  // repeating.
  if ((bt.kind == BlockKind::ModuleBlock || (bt.kind == BlockKind::ClassBlock && bt.in_conditional_block)) &&
      !bt.has_conditional_annotations) {
    bt.has_conditional_annotations = true;
    if (!add_def("__conditional_annotations__", USE, e.loc)) return false;
  }
  // Taken from block b before the annotation block is pushed.
  bool is_function = tables[b].kind == BlockKind::FunctionBlock;
  // All such annotations of one block share a single "__annotate__" block. Later calls push its
  // index straight back onto the stack, so no second child entry and no second `.format` parameter
  // is made.
  if (tables[b].annotation_block) {
    stack.push_back(*tables[b].annotation_block);
  } else {
    BlockKind parent_kind = tables[b].kind;
    enter_block(BlockKind::AnnotationBlock, "__annotate__", e.loc.line, e.loc.col);
    tables[b].annotation_block = cur();
    // Annotations in a class body, without future annotations, see the class scope through a use
    // of `__classdict__`.
    if (parent_kind == BlockKind::ClassBlock && !future_annotations) {
      top().can_see_class_scope = true;
      if (!add_def("__classdict__", USE, e.loc)) return false;
    }
  }
  if (is_function) top().in_unevaluated_annotation = true;
  bool ok = expr(e);
  if (is_function) top().in_unevaluated_annotation = false;
  exit_block();
  return ok;
}

bool Builder::function(const Stmt& s, bool is_async) {
  const auto& f = s.function_def;
  if (!check_name(f.name, ExprContext::Store, s.loc) || !add_def(f.name, DEF_LOCAL, s.loc)) return false;
  if (!defaults(*f.args)) return false;
  if (!exprs(f.decorator_list)) return false;
  bool generic = !f.type_params.empty();
  if (generic) {
    bool has_kw = false;
    // `.kwdefaults` is added only when some keyword-only default is present, while `.defaults` is
    // passed as true whatever the defaults are.
    for (Expr* d : f.args->kw_defaults) has_kw |= d != nullptr;
    // Opened after the defaults and decorators, so those stay in the enclosing block. The
    // annotations and the body nest inside the type-parameter block.
    if (!enter_type_param_block(f.name, true, has_kw, false, s.loc)) return false;
    if (!type_params(f.type_params)) return false;
  }
  if (version < 2) {
    // Before 3.14, parameter annotations get a temporary block only under future annotations. The
    // return annotation goes through annotation().
    if (future_annotations) enter_block(BlockKind::AnnotationBlock, "_annotation", s.loc.line, s.loc.col);
    if (!arg_annotations(*f.args)) return false;
    if (future_annotations) exit_block();
    if (f.returns && !annotation(*f.returns)) return false;
  } else {
    // In 3.14 each function gets a fresh "__annotate__" block of its own. `see_class` is read
    // before enter_block, since the vector may grow and the reference would then dangle.
    const Table& noted = top();
    bool see_class = noted.kind == BlockKind::ClassBlock || noted.can_see_class_scope;
    enter_block(BlockKind::AnnotationBlock, "__annotate__", s.loc.line, s.loc.col);
    if (see_class) {
      top().can_see_class_scope = true;
      if (!add_def("__classdict__", USE, s.loc)) return false;
    }
    if (!arg_annotations(*f.args)) return false;
    if (f.returns && !expr(*f.returns)) return false;
    exit_block();
  }
  // With type parameters, the function block opens inside the type-parameter block, and the blocks
  // are closed in reverse order.
  enter_block(BlockKind::FunctionBlock, f.name, s.loc.line, s.loc.col);
  top().def_node = &s;
  if (is_async) top().coroutine = true;
  if (!parameters(*f.args)) return false;
  if (!statements(f.body)) return false;
  exit_block();
  if (generic) exit_block();
  return true;
}

bool Builder::class_def(const Stmt& s) {
  const auto& c = s.class_def;
  if (!check_name(c.name, ExprContext::Store, s.loc) || !add_def(c.name, DEF_LOCAL, s.loc)) return false;
  if (!exprs(c.decorator_list)) return false;
  // private_name is saved before enter_type_param_block replaces it for a generic class, and
  // restored after the body.
  std::optional<std::string> saved = private_name;
  bool generic = !c.type_params.empty();
  if (generic) {
    if (!enter_type_param_block(c.name, false, false, true, s.loc)) return false;
    if (!type_params(c.type_params)) return false;
  }
  // Keyword names, bases and keyword values are visited in the type-parameter block when the class
  // is generic, otherwise in the enclosing block.
  if (!check_keywords(c.keywords)) return false;
  if (!exprs(c.bases)) return false;
  for (const Keyword& k : c.keywords)
    if (!expr(*k.value)) return false;
  enter_block(BlockKind::ClassBlock, c.name, s.loc.line, s.loc.col);
  // Set after the class's own name was bound outside. A class block never inherits
  // mangled_names_owner, so every `__name` in the body is mangled with this class's name.
  private_name = std::string(c.name.as_str());
  if (generic) {
    // A generic class body defines `__type_params__` and uses `.type_params`, which the
    // type-parameter block defines.
    if (!add_def("__type_params__", DEF_LOCAL, s.loc)) return false;
    if (!add_def(".type_params", USE, s.loc)) return false;
  }
  if (!statements(c.body)) return false;
  private_name = std::move(saved);
  exit_block();
  if (generic) exit_block();
  return true;
}

bool Builder::statement(const Stmt& s) {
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
    case StmtKind::Return:
      ok = !s.return_.value || expr(*s.return_.value);
      break;
    case StmtKind::Delete:
      ok = exprs(s.delete_.targets);
      break;
    case StmtKind::Assign:
      ok = exprs(s.assign.targets) && expr(*s.assign.value);
      break;
    case StmtKind::TypeAlias: {
      const auto& t = s.type_alias;
      if (!expr(*t.name)) return false;
      // A target that is not a plain name gives the blocks an empty name.
      std::string_view alias = t.name->kind == ExprKind::Name ? t.name->name.id.as_str() : std::string_view();
      // Read before any block opens. Only an alias written directly in a class body lets the alias
      // block see the class.
      bool in_class = top().kind == BlockKind::ClassBlock;
      bool generic = !t.type_params.empty();
      if (generic) {
        if (!enter_type_param_block(alias, false, false, false, s.loc)) return false;
        if (!type_params(t.type_params)) return false;
      }
      enter_block(BlockKind::TypeAliasBlock, alias, s.loc.line, s.loc.col);
      top().can_see_class_scope = in_class;
      if (in_class && !add_def("__classdict__", USE, t.value->loc)) return false;
      if (!expr(*t.value)) return false;
      exit_block();
      if (generic) exit_block();
      break;
    }
    case StmtKind::AugAssign:
      ok = expr(*s.aug_assign.target) && expr(*s.aug_assign.value);
      break;
    case StmtKind::AnnAssign: {
      const auto& a = s.ann_assign;
      if (a.target->kind == ExprKind::Name) {
        const Ident& id = a.target->name.id;
        uint32_t c = lookup(id);
        // An annotated simple name already declared global or nonlocal fails in any block except
        // the module, block 0.
        if (a.simple && (c & (DEF_GLOBAL | DEF_NONLOCAL)) && cur() != 0) {
          return fail_at("annotated name '" + id.to_string() + "' can't be " +
                             ((c & DEF_GLOBAL) ? "global" : "nonlocal"),
                         s.loc);
        }
        // A simple target is bound as annotated and local. A parenthesised name such as `(x): int
        // = 1` binds only when a value is present, and `(x): int` binds nothing.
        if (a.simple) {
          if (!check_name(id, ExprContext::Store, a.target->loc)) return false;
          if (!add_def(id, DEF_ANNOT | DEF_LOCAL, a.target->loc)) return false;
        } else if (a.value) {
          if (!add_def(id, DEF_LOCAL, a.target->loc)) return false;
        }
      } else if (!expr(*a.target)) {
        return false;
      }
      // The annotation is visited before the value.
      if (!annotation(*a.annotation)) return false;
      ok = !a.value || expr(*a.value);
      break;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& f = s.for_;
      if (s.kind == StmtKind::AsyncFor && !check_async_statement("'async for' outside async function", s.loc))
        return false;
      // The target and the iterable are visited outside the conditional mark; the body and the
      // else branch are visited inside it.
      if (!expr(*f.target) || !expr(*f.iter)) return false;
      // conditional marks the current block (3.14 only), so class-body annotations there count as
      // conditional in annotation(). Saving and restoring the flag keeps nested statements
      // correct.
      ok = conditional([&] { return statements(f.body) && statements(f.orelse); });
      break;
    }
    case StmtKind::While:
      if (!expr(*s.while_.test)) return false;
      ok = conditional([&] { return statements(s.while_.body) && statements(s.while_.orelse); });
      break;
    case StmtKind::If:
      if (!expr(*s.if_.test)) return false;
      ok = conditional([&] { return statements(s.if_.body) && statements(s.if_.orelse); });
      break;
    case StmtKind::With:
    case StmtKind::AsyncWith:
      if (s.kind == StmtKind::AsyncWith && !check_async_statement("'async with' outside async function", s.loc))
        return false;
      // Unlike the loop and if headers, the context expressions and `as` targets are visited
      // inside the conditional mark.
      ok = conditional([&] {
        for (const WithItem& w : s.with.items) {
          if (!expr(*w.context_expr)) return false;
          if (w.optional_vars && !expr(*w.optional_vars)) return false;
        }
        return statements(s.with.body);
      });
      break;
    case StmtKind::Match:
      if (!expr(*s.match.subject)) return false;
      ok = conditional([&] {
        for (const MatchCase& c : s.match.cases) {
          if (!pattern(*c.pattern)) return false;
          if (c.guard && !expr(*c.guard)) return false;
          if (!statements(c.body)) return false;
        }
        return true;
      });
      break;
    case StmtKind::Raise:
      ok = (!s.raise.exc || expr(*s.raise.exc)) && (!s.raise.cause || expr(*s.raise.cause));
      break;
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const auto& t = s.try_;
      ok = conditional([&] {
        if (!statements(t.body)) return false;
        // Version 0 visits the else branch before the handlers; later versions visit the handlers
        // first. The order decides which error is reported first and the order in which symbols
        // are appended.
        if (version == 0) {
          if (!statements(t.orelse)) return false;
          for (const ExceptHandler& h : t.handlers)
            if (!handler(h)) return false;
        } else {
          for (const ExceptHandler& h : t.handlers)
            if (!handler(h)) return false;
          if (!statements(t.orelse)) return false;
        }
        return statements(t.finalbody);
      });
      break;
    }
    case StmtKind::Assert:
      ok = expr(*s.assert_.test) && (!s.assert_.msg || expr(*s.assert_.msg));
      break;
    case StmtKind::Import:
      ok = aliases(s.import_.names);
      break;
    case StmtKind::ImportFrom:
      if (version == 2 && s.import_from.module == "__future__" && s.import_from.level == 0 &&
          (!have_future || s.loc.line > last_future.line ||
           (s.loc.line == last_future.line && s.loc.col > last_future.col))) {
        ok = fail_at("from __future__ imports must occur at the beginning of the file", s.loc);
        break;
      }
      ok = aliases(s.import_from.names);
      break;
    case StmtKind::Global:
      ok = global_or_nonlocal(s, s.global.names, true);
      break;
    case StmtKind::Nonlocal:
      ok = global_or_nonlocal(s, s.nonlocal.names, false);
      break;
    case StmtKind::Expr:
      ok = expr(*s.expr.value);
      break;
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
  }
  --depth;
  return ok;
}

bool Builder::pattern(const Pattern& p) {
  if (!enter_depth()) return false;
  bool ok = true;
  switch (p.kind) {
    case PatternKind::MatchValue:
      ok = expr(*p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
      break;
    case PatternKind::MatchSequence:
      for (Pattern* q : p.match_sequence.patterns)
        if (!(ok = pattern(*q))) break;
      break;
    case PatternKind::MatchOr:
      for (Pattern* q : p.match_or.patterns)
        if (!(ok = pattern(*q))) break;
      break;
    case PatternKind::MatchMapping:
      // Keys are visited first, then the sub-patterns, then the `**rest` name is bound as local.
      ok = exprs(p.match_mapping.keys);
      for (Pattern* q : p.match_mapping.patterns)
        if (ok && !pattern(*q)) ok = false;
      if (ok && p.match_mapping.rest)
        ok = check_name(p.match_mapping.rest, ExprContext::Store, p.loc) &&
             add_def(p.match_mapping.rest, DEF_LOCAL, p.loc);
      break;
    case PatternKind::MatchClass:
      // Keyword attribute names are checked against __debug__ at their paired pattern's location,
      // pairing only as many as the shorter list holds.
      for (size_t i = 0; ok && i < p.match_class.kwd_attrs.size() && i < p.match_class.kwd_patterns.size(); ++i)
        ok = check_name(p.match_class.kwd_attrs[i], ExprContext::Store, p.match_class.kwd_patterns[i]->loc);
      ok = ok && expr(*p.match_class.cls);
      for (Pattern* q : p.match_class.patterns)
        if (ok && !pattern(*q)) ok = false;
      for (Pattern* q : p.match_class.kwd_patterns)
        if (ok && !pattern(*q)) ok = false;
      break;
    case PatternKind::MatchStar:
      if (p.match_star.name)
        ok = check_name(p.match_star.name, ExprContext::Store, p.loc) && add_def(p.match_star.name, DEF_LOCAL, p.loc);
      break;
    case PatternKind::MatchAs:
      // The inner pattern is visited before the `as` name is bound.
      if (p.match_as.pattern) ok = pattern(*p.match_as.pattern);
      if (ok && p.match_as.name)
        ok = check_name(p.match_as.name, ExprContext::Store, p.loc) && add_def(p.match_as.name, DEF_LOCAL, p.loc);
      break;
  }
  --depth;
  return ok;
}

// ---------------------------------------------------------------------------
// Type parameters

bool Builder::enter_type_param_block(std::string_view name, bool has_defaults, bool has_kwdefaults, bool is_class,
                                     const Loc& loc) {
  // The enclosing kind is read before the new block is pushed. A type-parameter block opened in a
  // class body sees it through `__classdict__`.
  BlockKind noted = top().kind;
  enter_block(BlockKind::TypeParametersBlock, name, loc.line, loc.col);
  if (noted == BlockKind::ClassBlock) {
    top().can_see_class_scope = true;
    if (!add_def("__classdict__", USE, loc)) return false;
  }
  if (is_class) {
    // From 3.13 the block owns its mangled-name list, so in it and in non-class blocks beneath it
    // only names that add_def_in registered as type parameters are mangled. private_name becomes
    // the class name, and class_def restores it later.
    if (version >= 1) top().mangled_names_owner = cur();
    private_name = std::string(name);
    if (!add_def(".type_params", DEF_LOCAL, loc) || !add_def(".type_params", USE, loc)) return false;
    if (!add_def(".generic_base", DEF_LOCAL, loc) || !add_def(".generic_base", USE, loc)) return false;
  }
  // `.defaults` and `.kwdefaults` are entered as parameters of the type-parameter block.
  if (has_defaults && !add_def(".defaults", DEF_PARAM, loc)) return false;
  if (has_kwdefaults && !add_def(".kwdefaults", DEF_PARAM, loc)) return false;
  return true;
}

bool Builder::type_params(Span<TypeParam*> list) {
  for (const TypeParam* tp : list) {
    const Ident* name = nullptr;
    const Expr* bound = nullptr;
    const Expr* dflt = nullptr;
    const char* description = "a TypeVar default";
    switch (tp->kind) {
      case TypeParamKind::TypeVar:
        name = &tp->type_var.name;
        bound = tp->type_var.bound;
        dflt = tp->type_var.default_value;
        break;
      case TypeParamKind::ParamSpec:
        name = &tp->param_spec.name;
        dflt = tp->param_spec.default_value;
        description = "a ParamSpec default";
        break;
      case TypeParamKind::TypeVarTuple:
        name = &tp->type_var_tuple.name;
        dflt = tp->type_var_tuple.default_value;
        description = "a TypeVarTuple default";
        break;
    }
    if (!check_name(*name, ExprContext::Store, tp->loc)) return false;
    // DEF_TYPE_PARAM makes add_def fail on a repeated type parameter. When this block owns a
    // mangled-name list, the name is also added to it.
    if (!add_def(*name, DEF_TYPE_PARAM | DEF_LOCAL, tp->loc)) return false;
    if (version >= 1 && *name == "__classdict__")
      return fail_at("reserved name '__classdict__' cannot be used for type parameter", tp->loc);
    // A tuple bound is described as a constraint. The bound and the default each get their own
    // block.
    if (bound && !type_variable_block(*name, *bound,
                                      bound->kind == ExprKind::Tuple ? "a TypeVar constraint" : "a TypeVar bound", *tp))
      return false;
    if (dflt && !type_variable_block(*name, *dflt, description, *tp)) return false;
  }
  return true;
}

bool Builder::type_variable_block(std::string_view name, const Expr& e, const char* description,
                                  const TypeParam& tp) {
  // enter_block does not copy can_see_class_scope, so it is carried over by hand from the
  // type-parameter block.
  bool see_class = top().can_see_class_scope;
  // Version 0 places the block at the type parameter; later versions place it at the expression.
  const Loc& at = version == 0 ? tp.loc : e.loc;
  enter_block(BlockKind::TypeVariableBlock, name, at.line, at.col);
  top().can_see_class_scope = see_class;
  // check_annotation_block uses this description in its messages for this block.
  top().description = description;
  if (see_class && !add_def("__classdict__", USE, e.loc)) return false;
  if (!expr(e)) return false;
  exit_block();
  return true;
}

}  // namespace tw::parse::symtable_detail
