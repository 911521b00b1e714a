// Side-by-side tree comparison: see tree_equal.h.
//
// Expressions go to the front end's position-free expression equality,
// which needs no stack whatever their depth. Statements and patterns
// recurse here: statement nesting is bounded by the tokenizer's indentation
// limit and pattern nesting by the parser's, both far inside any stack the
// formatter runs on.
#include "engine/format/tree_equal.h"

#include "front/tree/ast_equal.h"

namespace tw::engine {

namespace {

using parse::Expr;
using parse::Ident;
using parse::Pattern;
using parse::PatternKind;
using parse::Span;
using parse::Stmt;
using parse::StmtKind;
using parse::TypeParam;
using parse::TypeParamKind;

// Two identifiers match only when both or neither are present and their text agrees, so an `as`
// name present on one side and absent on the other counts as a difference.
bool ident(Ident a, Ident b) { return a.present() == b.present() && a.as_str() == b.as_str(); }

// Null-aware expression comparison: two nulls are equal, one null is a difference, and two present
// expressions go to the front end's position-free equality, which needs no stack whatever their
// depth.
bool opt(const Expr* a, const Expr* b) {
  if ((a == nullptr) != (b == nullptr)) return false;
  return a == nullptr || parse::expr_equal(*a, *b);
}

// The lengths are compared first, so the loop may index both spans. Each element goes through opt,
// so a null entry in a list must face a null entry at the same index.
bool exprs(Span<Expr*> a, Span<Expr*> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!opt(a[i], b[i])) return false;
  return true;
}

// Same count, then pairwise in order; a reordered list of names is a different tree.
bool idents(Span<Ident> a, Span<Ident> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!ident(a[i], b[i])) return false;
  return true;
}

// Name, annotation and type comment are compared; positions and defaults are not, since defaults
// live in the enclosing Arguments.
bool arg(const parse::Arg& a, const parse::Arg& b) {
  return ident(a.arg, b.arg) && opt(a.annotation, b.annotation) && ident(a.type_comment, b.type_comment);
}

bool args(Span<parse::Arg> a, Span<parse::Arg> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!arg(a[i], b[i])) return false;
  return true;
}

// Either side may be null, as with a function that has no `*args` or `**kwargs`; only two nulls or
// two equal args match.
bool opt_arg(const parse::Arg* a, const parse::Arg* b) {
  if ((a == nullptr) != (b == nullptr)) return false;
  return a == nullptr || arg(*a, *b);
}

// Each parameter group is compared separately, so moving a parameter between positional-only,
// regular and keyword-only lists is a difference even when the full sequence of names is
// unchanged.
bool arguments(const parse::Arguments* a, const parse::Arguments* b) {
  if ((a == nullptr) != (b == nullptr)) return false;
  if (a == nullptr) return true;
  return args(a->posonlyargs, b->posonlyargs) && args(a->args, b->args) && opt_arg(a->vararg, b->vararg) &&
         args(a->kwonlyargs, b->kwonlyargs) && exprs(a->kw_defaults, b->kw_defaults) &&
         opt_arg(a->kwarg, b->kwarg) && exprs(a->defaults, b->defaults);
}

// The keyword's name and its value are compared together at each index; a missing name matches
// only another missing name.
bool keywords(Span<parse::Keyword> a, Span<parse::Keyword> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!ident(a[i].arg, b[i].arg) || !opt(a[i].value, b[i].value)) return false;
  return true;
}

// Each alias needs both the imported name and its `as` name to match.
bool aliases(Span<parse::Alias> a, Span<parse::Alias> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!ident(a[i].name, b[i].name) || !ident(a[i].asname, b[i].asname)) return false;
  return true;
}

// The kinds are compared before the switch, so only the union member that matches the kind is read
// on either side.
bool type_param(const TypeParam& a, const TypeParam& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TypeParamKind::TypeVar:
      return ident(a.type_var.name, b.type_var.name) && opt(a.type_var.bound, b.type_var.bound) &&
             opt(a.type_var.default_value, b.type_var.default_value);
    case TypeParamKind::ParamSpec:
      return ident(a.param_spec.name, b.param_spec.name) &&
             opt(a.param_spec.default_value, b.param_spec.default_value);
    case TypeParamKind::TypeVarTuple:
      return ident(a.type_var_tuple.name, b.type_var_tuple.name) &&
             opt(a.type_var_tuple.default_value, b.type_var_tuple.default_value);
  }
  // Reached only for a kind outside the three enumerators; it is treated as unequal.
  return false;
}

bool type_params(Span<TypeParam*> a, Span<TypeParam*> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!type_param(*a[i], *b[i])) return false;
  return true;
}

// Declared ahead because patterns and pattern call each other for nested sequence, mapping, class
// and or-patterns.
bool pattern(const Pattern* a, const Pattern* b);

bool patterns(Span<Pattern*> a, Span<Pattern*> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!pattern(a[i], b[i])) return false;
  return true;
}

// Optional children reach here as nulls, for example match_as.pattern below. A null on one side
// only is a difference, and the kinds must agree before a union member is read.
bool pattern(const Pattern* a, const Pattern* b) {
  if ((a == nullptr) != (b == nullptr)) return false;
  if (a == nullptr) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case PatternKind::MatchValue:
      return opt(a->match_value.value, b->match_value.value);
    case PatternKind::MatchSingleton:
      // Singleton values are constants, not expressions, so they use the front end's constant
      // comparison.
      return parse::constant_equal(a->match_singleton.value, b->match_singleton.value);
    case PatternKind::MatchSequence:
      return patterns(a->match_sequence.patterns, b->match_sequence.patterns);
    // Keys, their sub-patterns and the `**rest` name are compared as three lists in order;
    // matching lengths between the keys and the patterns are not checked here.
    case PatternKind::MatchMapping:
      return exprs(a->match_mapping.keys, b->match_mapping.keys) &&
             patterns(a->match_mapping.patterns, b->match_mapping.patterns) &&
             ident(a->match_mapping.rest, b->match_mapping.rest);
    // Positional sub-patterns, keyword attribute names and keyword sub-patterns are compared as
    // separate parallel lists after the class expression.
    case PatternKind::MatchClass:
      return opt(a->match_class.cls, b->match_class.cls) &&
             patterns(a->match_class.patterns, b->match_class.patterns) &&
             idents(a->match_class.kwd_attrs, b->match_class.kwd_attrs) &&
             patterns(a->match_class.kwd_patterns, b->match_class.kwd_patterns);
    case PatternKind::MatchStar:
      return ident(a->match_star.name, b->match_star.name);
    case PatternKind::MatchAs:
      return pattern(a->match_as.pattern, b->match_as.pattern) && ident(a->match_as.name, b->match_as.name);
    case PatternKind::MatchOr:
      return patterns(a->match_or.patterns, b->match_or.patterns);
  }
  return false;
}

// Declared ahead because body and stmt recurse through every compound statement.
bool stmt(const Stmt& a, const Stmt& b);

// Statement order counts: the same statements in another order make a different tree.
bool body(Span<Stmt*> a, Span<Stmt*> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!stmt(*a[i], *b[i])) return false;
  return true;
}

// The kinds must agree before any union member is read, and each case puts cheap field checks
// before the recursive body comparison, so && stops at the first difference before walking deep
// subtrees.
bool stmt(const Stmt& a, const Stmt& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    // The sync and async forms share one struct; they cannot be confused here because the kinds
    // already matched.
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const Stmt::FunctionDef& x = a.function_def;
      const Stmt::FunctionDef& y = b.function_def;
      return ident(x.name, y.name) && arguments(x.args, y.args) && exprs(x.decorator_list, y.decorator_list) &&
             opt(x.returns, y.returns) && ident(x.type_comment, y.type_comment) &&
             type_params(x.type_params, y.type_params) && body(x.body, y.body);
    }
    case StmtKind::ClassDef: {
      const Stmt::ClassDef& x = a.class_def;
      const Stmt::ClassDef& y = b.class_def;
      return ident(x.name, y.name) && exprs(x.bases, y.bases) && keywords(x.keywords, y.keywords) &&
             exprs(x.decorator_list, y.decorator_list) && type_params(x.type_params, y.type_params) &&
             body(x.body, y.body);
    }
    case StmtKind::Return:
      return opt(a.return_.value, b.return_.value);
    case StmtKind::Delete:
      return exprs(a.delete_.targets, b.delete_.targets);
    case StmtKind::Assign:
      return exprs(a.assign.targets, b.assign.targets) && opt(a.assign.value, b.assign.value) &&
             ident(a.assign.type_comment, b.assign.type_comment);
    case StmtKind::TypeAlias:
      return opt(a.type_alias.name, b.type_alias.name) &&
             type_params(a.type_alias.type_params, b.type_alias.type_params) &&
             opt(a.type_alias.value, b.type_alias.value);
    case StmtKind::AugAssign:
      return a.aug_assign.op == b.aug_assign.op && opt(a.aug_assign.target, b.aug_assign.target) &&
             opt(a.aug_assign.value, b.aug_assign.value);
    case StmtKind::AnnAssign:
      return a.ann_assign.simple == b.ann_assign.simple && opt(a.ann_assign.target, b.ann_assign.target) &&
             opt(a.ann_assign.annotation, b.ann_assign.annotation) && opt(a.ann_assign.value, b.ann_assign.value);
    case StmtKind::For:
    case StmtKind::AsyncFor:
      return opt(a.for_.target, b.for_.target) && opt(a.for_.iter, b.for_.iter) &&
             ident(a.for_.type_comment, b.for_.type_comment) && body(a.for_.body, b.for_.body) &&
             body(a.for_.orelse, b.for_.orelse);
    case StmtKind::While:
      return opt(a.while_.test, b.while_.test) && body(a.while_.body, b.while_.body) &&
             body(a.while_.orelse, b.while_.orelse);
    case StmtKind::If:
      return opt(a.if_.test, b.if_.test) && body(a.if_.body, b.if_.body) && body(a.if_.orelse, b.if_.orelse);
    // The with-items are compared inline, pairing the context expression and the optional target
    // at each index.
    case StmtKind::With:
    case StmtKind::AsyncWith: {
      if (a.with.items.size() != b.with.items.size()) return false;
      for (size_t i = 0; i < a.with.items.size(); ++i)
        if (!opt(a.with.items[i].context_expr, b.with.items[i].context_expr) ||
            !opt(a.with.items[i].optional_vars, b.with.items[i].optional_vars))
          return false;
      return ident(a.with.type_comment, b.with.type_comment) && body(a.with.body, b.with.body);
    }
    // The subject and the case count come first; each case then compares its pattern, its guard
    // and its body.
    case StmtKind::Match: {
      if (!opt(a.match.subject, b.match.subject) || a.match.cases.size() != b.match.cases.size()) return false;
      for (size_t i = 0; i < a.match.cases.size(); ++i) {
        const parse::MatchCase& x = a.match.cases[i];
        const parse::MatchCase& y = b.match.cases[i];
        if (!pattern(x.pattern, y.pattern) || !opt(x.guard, y.guard) || !body(x.body, y.body)) return false;
      }
      return true;
    }
    case StmtKind::Raise:
      return opt(a.raise.exc, b.raise.exc) && opt(a.raise.cause, b.raise.cause);
    // The handlers are compared first (type, bound name, body); the try body, the else block and
    // the finally block follow.
    case StmtKind::Try:
    case StmtKind::TryStar: {
      if (a.try_.handlers.size() != b.try_.handlers.size()) return false;
      for (size_t i = 0; i < a.try_.handlers.size(); ++i) {
        const parse::ExceptHandler& x = a.try_.handlers[i];
        const parse::ExceptHandler& y = b.try_.handlers[i];
        if (!opt(x.type, y.type) || !ident(x.name, y.name) || !body(x.body, y.body)) return false;
      }
      return body(a.try_.body, b.try_.body) && body(a.try_.orelse, b.try_.orelse) &&
             body(a.try_.finalbody, b.try_.finalbody);
    }
    case StmtKind::Assert:
      return opt(a.assert_.test, b.assert_.test) && opt(a.assert_.msg, b.assert_.msg);
    case StmtKind::Import:
      return aliases(a.import_.names, b.import_.names);
    // The relative level is compared separately from the module name, so `from . import x` and
    // `from .. import x` differ.
    case StmtKind::ImportFrom:
      return ident(a.import_from.module, b.import_from.module) && a.import_from.level == b.import_from.level &&
             aliases(a.import_from.names, b.import_from.names);
    case StmtKind::Global:
      return idents(a.global.names, b.global.names);
    case StmtKind::Nonlocal:
      return idents(a.nonlocal.names, b.nonlocal.names);
    case StmtKind::Expr:
      return opt(a.expr.value, b.expr.value);
    // These kinds carry no fields, so equal kinds are enough.
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return true;
  }
  // Reached only for a kind outside the enumerators; it is treated as unequal.
  return false;
}

}  // namespace

// Two module bodies compared as statement lists with positions ignored; stops at the first
// difference.
bool same_tree(Span<Stmt*> a, Span<Stmt*> b) { return body(a, b); }

}  // namespace tw::engine
