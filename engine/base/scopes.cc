// The binding collector.
//
// One walk over the module keeps a stack of lexical scopes as indices into a
// vector that only grows, so a finished scope keeps its bindings until the
// end, when they are gathered and sorted by position. Expressions inside a
// scope's header (decorators, defaults, bases, the first iterable of a
// comprehension) are visited in the enclosing scope, as Python evaluates
// them there; an assignment expression inside comprehensions binds in the
// nearest enclosing scope that is not a comprehension.
#include "engine/base/scopes.h"

#include <algorithm>

#include "engine/base/walk.h"
#include "front/base/stack_limit.h"

namespace tw::engine::scopes {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

namespace {

struct Declared : parse::Visitor<Declared> {
  parse::FastHashSet<std::string_view> names;

  void body(parse::Span<Stmt*> stmts) {
    for (const Stmt* s : stmts) visit_stmt(*s);
  }
  void visit_stmt(const Stmt& s) {
    parse::check_stack("declared-name walk");
    switch (s.kind) {
      case StmtKind::Global:
        for (const parse::Ident& n : s.global.names) names.insert(n.as_str());
        break;
      case StmtKind::Nonlocal:
        for (const parse::Ident& n : s.nonlocal.names) names.insert(n.as_str());
        break;
      default:
        walk::for_each_block(s, [this](parse::Span<Stmt*> stmts) { body(stmts); });
        break;
    }
  }
};

std::string_view last_component(std::string_view dotted) {
  size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

// Wraps one expression pointer as a one-element span by pointing at the caller's field itself, not
// a copy, so the span lives only as long as that reference. The const_cast only lets the span type
// hold it; the pointer is read, never written.
parse::Span<Expr*> one(Expr* const& e) { return parse::Span<Expr*>{const_cast<Expr**>(&e), 1}; }

}  // namespace

// Starts a fresh walk and moves the collected set out, so each function scope gets its own set of
// global and nonlocal names.
parse::FastHashSet<std::string_view> declared_names(parse::Span<Stmt*> body) {
  Declared d;
  d.body(body);
  return std::move(d.names);
}

// Pushes the module scope at index 0, with no parent, before any visit; `current` starts at 0, so
// top-level bindings land there.
BindingCollector::BindingCollector(const SourceFile& src) : source(src) {
  scopes.push_back(Scope{std::nullopt, {}, {}, ScopeKind::Module});
}

// Visits the body, then gathers each scope's bindings in scope-index order. Bindings in a scope
// come out of a hash map in no fixed order, so the sort makes the result deterministic. The stable
// sort keeps scope order only for equal line, column and name.
std::vector<Binding> BindingCollector::collect(const SourceFile& source, parse::Span<Stmt*> body) {
  BindingCollector c(source);
  for (const Stmt* s : body) c.visit_stmt(*s);
  std::vector<Binding> out;
  for (Scope& scope : c.scopes)
    for (auto& [name, binding] : scope.bindings) out.push_back(binding);
  std::stable_sort(out.begin(), out.end(), [](const Binding& a, const Binding& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.name < b.name;
  });
  return out;
}

// A name declared global or nonlocal in the target scope is dropped here and is not recorded in
// any other scope either. When a name is bound twice, the earlier position wins. Example: in `x =
// (x := 1)` the value is visited first, so 1:6 is recorded with value `1`; then target 1:1
// replaces it, with the NamedExpr as its value.
void BindingCollector::record(size_t scope, Binding binding) {
  check_invariant(scope < scopes.size(), "binding recorded in an unknown scope");
  Scope& target = scopes[scope];
  if (target.declared.contains(binding.name)) return;
  binding.scope = target.kind;
  auto [it, inserted] = target.bindings.try_emplace(binding.name, binding);
  if (inserted) return;
  const Binding& old = it->second;
  if (binding.line < old.line || (binding.line == old.line && binding.column < old.column))
    it->second = binding;
}

void BindingCollector::record_parameters(const parse::Arguments& args) {
  auto add = [&](const parse::Arg& a) {
    auto [line, column] = source.position(a.loc.line, a.loc.col);
    record(current, Binding{a.arg.as_str(), {}, line, column, nullptr, BindingKind::Parameter});
  };
  for (const parse::Arg& a : args.posonlyargs) add(a);
  for (const parse::Arg& a : args.args) add(a);
  for (const parse::Arg& a : args.kwonlyargs) add(a);
  if (args.vararg) add(*args.vararg);
  if (args.kwarg) add(*args.kwarg);
}

// Value and annotation are visited in the scope that is current before the targets, so names bound
// inside them are recorded first.
void BindingCollector::visit_assignment(parse::Span<Expr*> targets, const Expr* value,
                                        const Expr* annotation, bool is_named_expr) {
  if (value) visit_expr(*value);
  if (annotation) visit_expr(*annotation);
  size_t receiving = current;
  // Only an assignment expression climbs out of comprehension scopes, for example `[y := v for v
  // in s]` binds y in the enclosing function or module. The parent test only guards against a
  // comprehension with no parent.
  if (is_named_expr) {
    while (scopes[receiving].kind == ScopeKind::Comprehension && scopes[receiving].parent)
      receiving = *scopes[receiving].parent;
  }
  // Only one bare-name target keeps the value. `a = b = 1` has two targets and `a, b = f()` is a
  // tuple, so both take the general path and record null values.
  if (targets.size() == 1 && targets[0]->kind == ExprKind::Name) {
    const Expr& t = *targets[0];
    auto [line, column] = source.position(t.loc.line, t.loc.col);
    record(receiving,
           Binding{t.name.id.as_str(), {}, line, column, value, BindingKind::Assignment});
    return;
  }
  // Swapping `current` makes Store names nested in tuples, lists or starred targets bind in the
  // receiving scope; restoring it keeps later siblings in the right scope.
  size_t saved = current;
  current = receiving;
  for (const Expr* t : targets) visit_expr(*t);
  current = saved;
}

void BindingCollector::visit_stmt(const Stmt& s) {
  parse::check_stack("binding walk");
  auto stmts = [&](parse::Span<Stmt*> body) {
    for (const Stmt* b : body) visit_stmt(*b);
  };
  auto opt = [&](const Expr* e) {
    if (e) visit_expr(*e);
  };
  switch (s.kind) {
    // Decorators and defaults are visited before the new scope is pushed, and the name is recorded
    // in the enclosing scope. `kw_defaults` may hold null entries for keyword-only parameters
    // without a default, hence `opt`.
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& f = s.function_def;
      for (const Expr* d : f.decorator_list) visit_expr(*d);
      for (const Expr* d : f.args->defaults) visit_expr(*d);
      for (const Expr* d : f.args->kw_defaults) opt(d);
      auto [line, column] = source.definition_name(s.loc.line, s.loc.col, f.name.as_str());
      record(current, Binding{f.name.as_str(), {}, line, column, nullptr, BindingKind::Function});
      size_t saved = current;
      // Scopes are addressed by index and never by reference, because push_back can move the
      // vector's elements.
      scopes.push_back(Scope{current, declared_names(f.body), {}, ScopeKind::Function});
      current = scopes.size() - 1;
      record_parameters(*f.args);
      stmts(f.body);
      current = saved;
      break;
    }
    // The class scope gets an empty declared set, so a global statement in a class body does not
    // stop the class scope from recording that name.
    case StmtKind::ClassDef: {
      const auto& c = s.class_def;
      for (const Expr* d : c.decorator_list) visit_expr(*d);
      for (const Expr* b : c.bases) visit_expr(*b);
      for (const parse::Keyword& k : c.keywords) visit_expr(*k.value);
      auto [line, column] = source.definition_name(s.loc.line, s.loc.col, c.name.as_str());
      record(current, Binding{c.name.as_str(), {}, line, column, nullptr, BindingKind::Class});
      size_t saved = current;
      scopes.push_back(Scope{current, {}, {}, ScopeKind::Class});
      current = scopes.size() - 1;
      stmts(c.body);
      current = saved;
      break;
    }
    case StmtKind::Assign:
      visit_assignment(s.assign.targets, s.assign.value, nullptr, false);
      break;
    case StmtKind::AnnAssign:
      visit_assignment(one(s.ann_assign.target), s.ann_assign.value, s.ann_assign.annotation,
                       false);
      break;
    // The alias name is a Store name, so visiting it records it in the current scope. Type
    // parameter bounds and defaults are visited in the current scope too; the parameter names
    // themselves are not recorded.
    case StmtKind::TypeAlias:
      visit_expr(*s.type_alias.name);
      for (const parse::TypeParam* t : s.type_alias.type_params) {
        switch (t->kind) {
          case parse::TypeParamKind::TypeVar:
            opt(t->type_var.bound);
            opt(t->type_var.default_value);
            break;
          case parse::TypeParamKind::ParamSpec:
            opt(t->param_spec.default_value);
            break;
          case parse::TypeParamKind::TypeVarTuple:
            opt(t->type_var_tuple.default_value);
            break;
        }
      }
      visit_expr(*s.type_alias.value);
      break;
    // `from m import *` binds no name it can see and is skipped. `imported` keeps the last dotted
    // part, for example "path" for `import os.path`.
    case StmtKind::Import:
    case StmtKind::ImportFrom: {
      parse::Span<parse::Alias> names =
          s.kind == StmtKind::Import ? s.import_.names : s.import_from.names;
      for (const parse::Alias& a : names) {
        if (a.name == "*") continue;
        auto [line, column] = source.position(a.loc.line, a.loc.col);
        record(current, Binding{walk::alias_binding(a), last_component(a.name.as_str()), line,
                                column, nullptr, BindingKind::Import});
      }
      break;
    }
    // These statements bind nothing here; Global and Nonlocal already took effect through
    // `declared_names` when the function scope was pushed.
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      break;
    default:
      // Return, Delete, AugAssign, For, While, If, With, Match, Raise, Try,
      // Assert, Expr: children in field order, which is the order wanted.
      parse::walk_stmt(*this, s);
      break;
  }
}

// The name is recorded at the handler's own position, before the type expression and the body are
// visited.
void BindingCollector::visit_excepthandler(const parse::ExceptHandler& h) {
  if (h.name) {
    auto [line, column] = source.position(h.loc.line, h.loc.col);
    record(current, Binding{h.name.as_str(), {}, line, column, nullptr, BindingKind::ExceptName});
  }
  if (h.type) visit_expr(*h.type);
  for (const Stmt* s : h.body) visit_stmt(*s);
}

void BindingCollector::visit_pattern(const parse::Pattern& p) { parse::walk_pattern(*this, p); }

void BindingCollector::visit_expr(const Expr& e) {
  parse::check_stack("binding walk");
  switch (e.kind) {
    // Only Store names bind; Load and Del names are ignored. A name reached here never carries a
    // value; values come only from `visit_assignment`.
    case ExprKind::Name:
      if (e.name.ctx == parse::ExprContext::Store) {
        auto [line, column] = source.position(e.loc.line, e.loc.col);
        record(current,
               Binding{e.name.id.as_str(), {}, line, column, nullptr, BindingKind::Assignment});
      }
      break;
    case ExprKind::NamedExpr:
      visit_assignment(one(e.named_expr.target), e.named_expr.value, nullptr, true);
      break;
    // Mirrors FunctionDef: defaults are evaluated in the enclosing scope, while parameters and
    // body go into a new Lambda scope.
    case ExprKind::Lambda: {
      const parse::Arguments& args = *e.lambda.args;
      for (const Expr* d : args.defaults) visit_expr(*d);
      for (const Expr* d : args.kw_defaults)
        if (d) visit_expr(*d);
      size_t saved = current;
      scopes.push_back(Scope{current, {}, {}, ScopeKind::Lambda});
      current = scopes.size() - 1;
      record_parameters(args);
      visit_expr(*e.lambda.body);
      current = saved;
      break;
    }
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
    case ExprKind::DictComp: {
      // All three non-dict kinds are read through the `list_comp` member.
      parse::Span<parse::Comprehension> gens =
          e.kind == ExprKind::DictComp ? e.dict_comp.generators : e.list_comp.generators;
      // Only the first iterable is evaluated outside, as Python does. Later iterables, targets,
      // conditions and elements are visited inside the comprehension scope. For example, in `[x
      // for x in a for y in x]` the second `x` resolves inside.
      if (!gens.empty()) visit_expr(*gens[0].iter);
      size_t saved = current;
      scopes.push_back(Scope{current, {}, {}, ScopeKind::Comprehension});
      current = scopes.size() - 1;
      for (size_t i = 0; i < gens.size(); ++i) {
        if (i > 0) visit_expr(*gens[i].iter);
        visit_expr(*gens[i].target);
        for (const Expr* cond : gens[i].ifs) visit_expr(*cond);
      }
      if (e.kind == ExprKind::DictComp) {
        visit_expr(*e.dict_comp.key);
        visit_expr(*e.dict_comp.value);
      } else {
        visit_expr(*e.list_comp.elt);
      }
      current = saved;
      break;
    }
    default:
      parse::walk_expr(*this, e);
      break;
  }
}

}  // namespace tw::engine::scopes
