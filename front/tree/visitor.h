// Visitor: the one way the program walks a syntax tree.
//
// A pass is a struct deriving from `Visitor<Itself>` that keeps its own state
// and redefines the hooks it cares about; every hook it leaves alone descends
// into the children in CPython's field order. Dispatch is static: the walks
// call `v.visit_expr(...)` on the derived type, so a pass pays for no
// indirection and each pass gets its own copy of the walks.
//
//   struct Names : Visitor<Names> {
//     std::vector<std::string_view> seen;
//     void visit_expr(const Expr& e) {
//       if (e.kind == ExprKind::Name) seen.push_back(e.name.id);
//       walk_expr(*this, e);  // leave this out to stop descending here
//     }
//   };
//
// Hooks: visit_stmt, visit_expr, visit_pattern, visit_arguments, visit_arg,
// visit_type_param, visit_withitem, visit_excepthandler. There are none for
// Keyword, Alias, MatchCase and Comprehension: the walks visit the contents
// of keywords, match cases and comprehensions inline, and an alias holds
// nothing that is visited. Identifiers, constants, operators, contexts and
// the integer fields are never visited; a pass reads them from the node its
// hook receives.
//
// Depth: the walks recurse once per level of the tree, through the pass's
// own hooks. A plain pass costs about 64 bytes of stack per level in a
// release build, so a 64 MiB analysis thread walks some 900,000 levels, far
// beyond CPython's own limits (it refuses expressions nested deeper than
// about 3,000 levels in 3.12 and 10,000 in 3.13). Should a deeper tree ever
// reach a walk, `check_stack` turns it into an InternalError before the
// stack runs out.
#pragma once

#include "front/base/stack_limit.h"
#include "front/tree/ast.h"

namespace tw::parse {

template <typename V>
void walk_stmt(V& v, const Stmt& s);
template <typename V>
void walk_expr(V& v, const Expr& e);
template <typename V>
void walk_comprehension(V& v, const Comprehension& c);
template <typename V>
void walk_pattern(V& v, const Pattern& p);

template <typename Derived>
struct Visitor {
  void visit_stmt(const Stmt& s) { walk_stmt(self(), s); }
  void visit_expr(const Expr& e) { walk_expr(self(), e); }
  void visit_pattern(const Pattern& p) { walk_pattern(self(), p); }

  void visit_arguments(const Arguments& a) {
    Derived& v = self();
    for (const Arg& arg : a.posonlyargs) v.visit_arg(arg);
    for (const Arg& arg : a.args) v.visit_arg(arg);
    if (a.vararg) v.visit_arg(*a.vararg);
    for (const Arg& arg : a.kwonlyargs) v.visit_arg(arg);
    for (const Expr* d : a.kw_defaults)
      if (d) v.visit_expr(*d);
    if (a.kwarg) v.visit_arg(*a.kwarg);
    for (const Expr* d : a.defaults) v.visit_expr(*d);
  }

  void visit_arg(const Arg& a) {
    if (a.annotation) self().visit_expr(*a.annotation);
  }

  void visit_type_param(const TypeParam& t) {
    Derived& v = self();
    switch (t.kind) {
      case TypeParamKind::TypeVar:
        if (t.type_var.bound) v.visit_expr(*t.type_var.bound);
        if (t.type_var.default_value) v.visit_expr(*t.type_var.default_value);
        break;
      case TypeParamKind::ParamSpec:
        if (t.param_spec.default_value) v.visit_expr(*t.param_spec.default_value);
        break;
      case TypeParamKind::TypeVarTuple:
        if (t.type_var_tuple.default_value) v.visit_expr(*t.type_var_tuple.default_value);
        break;
    }
  }

  void visit_withitem(const WithItem& w) {
    self().visit_expr(*w.context_expr);
    if (w.optional_vars) self().visit_expr(*w.optional_vars);
  }

  void visit_excepthandler(const ExceptHandler& h) {
    if (h.type) self().visit_expr(*h.type);
    for (const Stmt* s : h.body) self().visit_stmt(*s);
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

namespace visit_detail {
template <typename V>
void stmts(V& v, Span<Stmt*> body) {
  for (const Stmt* s : body) v.visit_stmt(*s);
}
template <typename V>
void exprs(V& v, Span<Expr*> list) {
  for (const Expr* e : list) v.visit_expr(*e);
}
template <typename V>
void opt(V& v, const Expr* e) {
  if (e) v.visit_expr(*e);
}
template <typename V>
void patterns(V& v, Span<Pattern*> list) {
  for (const Pattern* p : list) v.visit_pattern(*p);
}
template <typename V>
void type_params(V& v, Span<TypeParam*> list) {
  for (const TypeParam* t : list) v.visit_type_param(*t);
}
}  // namespace visit_detail

template <typename V>
void walk_stmt(V& v, const Stmt& s) {
  using namespace visit_detail;
  check_stack("statement walk");
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& f = s.function_def;
      v.visit_arguments(*f.args);
      stmts(v, f.body);
      exprs(v, f.decorator_list);
      opt(v, f.returns);
      type_params(v, f.type_params);
      break;
    }
    case StmtKind::ClassDef: {
      const auto& c = s.class_def;
      exprs(v, c.bases);
      for (const Keyword& k : c.keywords) v.visit_expr(*k.value);
      stmts(v, c.body);
      exprs(v, c.decorator_list);
      type_params(v, c.type_params);
      break;
    }
    case StmtKind::Return:
      opt(v, s.return_.value);
      break;
    case StmtKind::Delete:
      exprs(v, s.delete_.targets);
      break;
    case StmtKind::Assign:
      exprs(v, s.assign.targets);
      v.visit_expr(*s.assign.value);
      break;
    case StmtKind::TypeAlias:
      v.visit_expr(*s.type_alias.name);
      type_params(v, s.type_alias.type_params);
      v.visit_expr(*s.type_alias.value);
      break;
    case StmtKind::AugAssign:
      v.visit_expr(*s.aug_assign.target);
      v.visit_expr(*s.aug_assign.value);
      break;
    case StmtKind::AnnAssign:
      v.visit_expr(*s.ann_assign.target);
      v.visit_expr(*s.ann_assign.annotation);
      opt(v, s.ann_assign.value);
      break;
    case StmtKind::For:
    case StmtKind::AsyncFor:
      v.visit_expr(*s.for_.target);
      v.visit_expr(*s.for_.iter);
      stmts(v, s.for_.body);
      stmts(v, s.for_.orelse);
      break;
    case StmtKind::While:
      v.visit_expr(*s.while_.test);
      stmts(v, s.while_.body);
      stmts(v, s.while_.orelse);
      break;
    case StmtKind::If:
      v.visit_expr(*s.if_.test);
      stmts(v, s.if_.body);
      stmts(v, s.if_.orelse);
      break;
    case StmtKind::With:
    case StmtKind::AsyncWith:
      for (const WithItem& w : s.with.items) v.visit_withitem(w);
      stmts(v, s.with.body);
      break;
    case StmtKind::Match:
      v.visit_expr(*s.match.subject);
      for (const MatchCase& c : s.match.cases) {
        v.visit_pattern(*c.pattern);
        opt(v, c.guard);
        stmts(v, c.body);
      }
      break;
    case StmtKind::Raise:
      opt(v, s.raise.exc);
      opt(v, s.raise.cause);
      break;
    case StmtKind::Try:
    case StmtKind::TryStar:
      stmts(v, s.try_.body);
      for (const ExceptHandler& h : s.try_.handlers) v.visit_excepthandler(h);
      stmts(v, s.try_.orelse);
      stmts(v, s.try_.finalbody);
      break;
    case StmtKind::Assert:
      v.visit_expr(*s.assert_.test);
      opt(v, s.assert_.msg);
      break;
    case StmtKind::Expr:
      v.visit_expr(*s.expr.value);
      break;
    case StmtKind::Import:
    case StmtKind::ImportFrom:
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
  }
}

template <typename V>
void walk_expr(V& v, const Expr& e) {
  using namespace visit_detail;
  check_stack("expression walk");
  switch (e.kind) {
    case ExprKind::BoolOp:
      exprs(v, e.bool_op.values);
      break;
    case ExprKind::NamedExpr:
      v.visit_expr(*e.named_expr.target);
      v.visit_expr(*e.named_expr.value);
      break;
    case ExprKind::BinOp:
      v.visit_expr(*e.bin_op.left);
      v.visit_expr(*e.bin_op.right);
      break;
    case ExprKind::UnaryOp:
      v.visit_expr(*e.unary_op.operand);
      break;
    case ExprKind::Lambda:
      v.visit_arguments(*e.lambda.args);
      v.visit_expr(*e.lambda.body);
      break;
    case ExprKind::IfExp:
      v.visit_expr(*e.if_exp.test);
      v.visit_expr(*e.if_exp.body);
      v.visit_expr(*e.if_exp.orelse);
      break;
    case ExprKind::Dict:
      for (const Expr* k : e.dict.keys) opt(v, k);
      exprs(v, e.dict.values);
      break;
    case ExprKind::Set:
      exprs(v, e.set.elts);
      break;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      v.visit_expr(*e.list_comp.elt);
      for (const Comprehension& c : e.list_comp.generators) walk_comprehension(v, c);
      break;
    case ExprKind::DictComp:
      v.visit_expr(*e.dict_comp.key);
      v.visit_expr(*e.dict_comp.value);
      for (const Comprehension& c : e.dict_comp.generators) walk_comprehension(v, c);
      break;
    case ExprKind::Await:
      v.visit_expr(*e.await.value);
      break;
    case ExprKind::Yield:
      opt(v, e.yield.value);
      break;
    case ExprKind::YieldFrom:
      v.visit_expr(*e.yield_from.value);
      break;
    case ExprKind::Compare:
      v.visit_expr(*e.compare.left);
      exprs(v, e.compare.comparators);
      break;
    case ExprKind::Call:
      v.visit_expr(*e.call.func);
      exprs(v, e.call.args);
      for (const Keyword& k : e.call.keywords) v.visit_expr(*k.value);
      break;
    case ExprKind::FormattedValue:
      v.visit_expr(*e.formatted_value.value);
      opt(v, e.formatted_value.format_spec);
      break;
    case ExprKind::Interpolation:
      v.visit_expr(*e.interpolation.value);
      opt(v, e.interpolation.format_spec);
      break;
    case ExprKind::JoinedStr:
    case ExprKind::TemplateStr:
      exprs(v, e.joined_str.values);
      break;
    case ExprKind::Attribute:
      v.visit_expr(*e.attribute.value);
      break;
    case ExprKind::Subscript:
      v.visit_expr(*e.subscript.value);
      v.visit_expr(*e.subscript.slice);
      break;
    case ExprKind::Starred:
      v.visit_expr(*e.starred.value);
      break;
    case ExprKind::List:
      exprs(v, e.list.elts);
      break;
    case ExprKind::Tuple:
      exprs(v, e.tuple.elts);
      break;
    case ExprKind::Slice:
      opt(v, e.slice.lower);
      opt(v, e.slice.upper);
      opt(v, e.slice.step);
      break;
    case ExprKind::Constant:
    case ExprKind::Name:
      break;
  }
}

template <typename V>
void walk_comprehension(V& v, const Comprehension& c) {
  v.visit_expr(*c.target);
  v.visit_expr(*c.iter);
  visit_detail::exprs(v, c.ifs);
}

// The default body of visit_pattern.
template <typename V>
void walk_pattern(V& v, const Pattern& p) {
  using namespace visit_detail;
  check_stack("pattern walk");
  switch (p.kind) {
    case PatternKind::MatchValue:
      v.visit_expr(*p.match_value.value);
      break;
    case PatternKind::MatchSingleton:
    case PatternKind::MatchStar:
      break;
    case PatternKind::MatchSequence:
      patterns(v, p.match_sequence.patterns);
      break;
    case PatternKind::MatchOr:
      patterns(v, p.match_or.patterns);
      break;
    case PatternKind::MatchMapping:
      exprs(v, p.match_mapping.keys);
      patterns(v, p.match_mapping.patterns);
      break;
    case PatternKind::MatchClass:
      v.visit_expr(*p.match_class.cls);
      patterns(v, p.match_class.patterns);
      patterns(v, p.match_class.kwd_patterns);
      break;
    case PatternKind::MatchAs:
      if (p.match_as.pattern) v.visit_pattern(*p.match_as.pattern);
      break;
  }
}

}  // namespace tw::parse
