// The scope checker's walk: what each statement and expression binds, reads,
// opens or postpones.
//
// The walk mirrors the order in which Python itself evaluates a module:
// decorators and defaults before the name they define, a function's body
// only after the whole module (so that a function may read a name bound
// below it), an assignment's value before its targets. Branching statements
// give each alternative its own branch node, so that the redefinition check
// never compares bindings that can never both run.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/base/source.h"
#include "engine/lint/compat_scope_model.h"
#include "engine/lint/type_forms.h"
#include "front/grammar/lib.h"
#include "front/tree/visitor.h"
#include "front/unicode/utf8.h"

namespace tw::engine::compat_scope {

using tw::parse::Alias;
using tw::parse::Arg;
using tw::parse::Arguments;
using tw::parse::Comprehension;
using tw::parse::ConstantKind;
using tw::parse::ExceptHandler;
using tw::parse::Expr;
using tw::parse::ExprContext;
using tw::parse::ExprKind;
using tw::parse::Keyword;
using tw::parse::Loc;
using tw::parse::MatchCase;
using tw::parse::Pattern;
using tw::parse::PatternKind;
using tw::parse::Span;
using tw::parse::Stmt;
using tw::parse::StmtKind;
using tw::parse::TypeParam;
using tw::parse::TypeParamKind;

namespace {

// Hands each direct child expression of a node to `fn`, looking through
// arguments, keywords and comprehension clauses but not into the children's
// own children.
template <typename Fn>
struct Children : tw::parse::Visitor<Children<Fn>> {
  Fn fn;
  explicit Children(Fn f) : fn(std::move(f)) {}
  void visit_expr(const Expr& e) { fn(e); }
};

template <typename Fn>
void each_child(const Expr& e, Fn fn) {
  Children<Fn> c(std::move(fn));
  tw::parse::walk_expr(c, e);
}

bool is_name(const Expr* e, std::string_view id) {
  return e != nullptr && e->kind == ExprKind::Name && e->name.id.as_str() == id;
}

template <typename Fn>
void each_parameter(const Arguments& a, Fn fn) {
  for (const Arg& x : a.posonlyargs) fn(x);
  for (const Arg& x : a.args) fn(x);
  if (a.vararg) fn(*a.vararg);
  for (const Arg& x : a.kwonlyargs) fn(x);
  if (a.kwarg) fn(*a.kwarg);
}

// The names a function body assigns (its locals) and declares global or
// nonlocal; a read of an assigned name before its binding is F823.
struct Locals : tw::parse::Visitor<Locals> {
  // Each assigned name with where its last binding stands (see
  // Scope::assigned); 0 for a name that only `del` makes local.
  FastHashMap<std::string_view, uint64_t> assigned;
  FastHashSet<std::string_view> declared;

  void bind(std::string_view name, const Loc& at) {
    uint64_t& last = assigned[name];
    last = std::max(last, source_order(at));
  }

  void visit_stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
        bind(s.function_def.name.as_str(), s.loc);
        for (const Expr* d : s.function_def.decorator_list) visit_expr(*d);
        return;
      case StmtKind::ClassDef:
        bind(s.class_def.name.as_str(), s.loc);
        for (const Expr* d : s.class_def.decorator_list) visit_expr(*d);
        return;
      case StmtKind::Import:
        for (const Alias& a : s.import_.names) {
          std::string_view n = a.asname ? a.asname.as_str() : a.name.as_str();
          if (!a.asname) n = n.substr(0, n.find('.'));
          bind(n, a.loc);
        }
        return;
      case StmtKind::ImportFrom:
        for (const Alias& a : s.import_from.names)
          bind(a.asname ? a.asname.as_str() : a.name.as_str(), a.loc);
        return;
      case StmtKind::Global:
        for (const auto& n : s.global.names) declared.insert(n.as_str());
        return;
      case StmtKind::Nonlocal:
        for (const auto& n : s.nonlocal.names) declared.insert(n.as_str());
        return;
      default:
        tw::parse::walk_stmt(*this, s);
    }
  }
  void visit_expr(const Expr& e) {
    switch (e.kind) {
      case ExprKind::Lambda:
      case ExprKind::ListComp:
      case ExprKind::SetComp:
      case ExprKind::GeneratorExp:
      case ExprKind::DictComp:
        return;
      case ExprKind::Name:
        if (e.name.ctx == ExprContext::Store) bind(e.name.id.as_str(), e.loc);
        if (e.name.ctx == ExprContext::Del) assigned.try_emplace(e.name.id.as_str(), 0);
        return;
      default:
        tw::parse::walk_expr(*this, e);
    }
  }
  // A capture name is a local like any other target (`case next:` makes
  // a read of `next` before it an UnboundLocalError).
  void visit_pattern(const Pattern& p) {
    std::string_view capture;
    if (p.kind == PatternKind::MatchAs) capture = p.match_as.name.as_str();
    if (p.kind == PatternKind::MatchStar) capture = p.match_star.name.as_str();
    if (p.kind == PatternKind::MatchMapping) capture = p.match_mapping.rest.as_str();
    if (!capture.empty()) bind(capture, p.loc);
    tw::parse::walk_pattern(*this, p);
  }
};

// The names that the `global` statements of one function body declare
// (not those of the functions and classes nested in it).
struct DeclaredGlobals : tw::parse::Visitor<DeclaredGlobals> {
  std::vector<std::string_view> names;
  void visit_stmt(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::Global:
        for (const auto& n : s.global.names) names.push_back(n.as_str());
        return;
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
      case StmtKind::ClassDef:
        return;
      default:
        tw::parse::walk_stmt(*this, s);
    }
  }
  void visit_expr(const Expr&) {}
};

// Whether a loop body holds a `break` of its own loop: not one of a loop
// nested in it (but one in the else block of such a loop, which leaves the
// outer loop), nor of a function or class defined in it. Each statement
// belongs to one loop's body, so the scans of all loops see it once.
bool breaks(Span<Stmt*> body) {
  struct Breaks : tw::parse::Visitor<Breaks> {
    bool found = false;
    void visit_stmt(const Stmt& s) {
      if (found) return;
      switch (s.kind) {
        case StmtKind::Break:
          found = true;
          return;
        case StmtKind::For:
        case StmtKind::AsyncFor:
          for (const Stmt* x : s.for_.orelse) visit_stmt(*x);
          return;
        case StmtKind::While:
          for (const Stmt* x : s.while_.orelse) visit_stmt(*x);
          return;
        case StmtKind::FunctionDef:
        case StmtKind::AsyncFunctionDef:
        case StmtKind::ClassDef:
          return;
        default:
          tw::parse::walk_stmt(*this, s);
      }
    }
    void visit_expr(const Expr&) {}
  } scan;
  for (const Stmt* s : body) scan.visit_stmt(*s);
  return scan.found;
}

// Whether iterating `e` surely gives an item: a tuple, list or set display
// with an element that is not starred, a dict display with a key, a string
// or bytes constant that is not empty.
bool never_empty(const Expr& e) {
  auto any_plain = [](Span<Expr*> elts) {
    for (const Expr* x : elts)
      if (x->kind != ExprKind::Starred) return true;
    return false;
  };
  switch (e.kind) {
    case ExprKind::Tuple:
      return any_plain(e.tuple.elts);
    case ExprKind::List:
      return any_plain(e.list.elts);
    case ExprKind::Set:
      return any_plain(e.set.elts);
    case ExprKind::Dict:
      for (const Expr* k : e.dict.keys)
        if (k) return true;
      return false;
    case ExprKind::Constant:
      return (e.constant.value.kind == ConstantKind::Str && !e.constant.value.str.empty()) ||
             (e.constant.value.kind == ConstantKind::Bytes && e.constant.value.bytes.size() > 0);
    default:
      return false;
  }
}

// Whether a case pattern matches every subject: a capture or the wildcard,
// alone, under `as` or as an alternative.
bool irrefutable(const Pattern& p) {
  tw::parse::check_stack("scope checker pattern");
  if (p.kind == PatternKind::MatchAs) return !p.match_as.pattern || irrefutable(*p.match_as.pattern);
  if (p.kind == PatternKind::MatchOr)
    for (const Pattern* q : p.match_or.patterns)
      if (irrefutable(*q)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers shared with the model.

std::optional<std::string> str_text(const Expr& e) {
  if (e.kind != ExprKind::Constant || e.constant.value.kind != ConstantKind::Str) return std::nullopt;
  std::string out;
  out.reserve(e.constant.value.str.size());
  for (char32_t c : e.constant.value.str) {
    uint32_t cp = static_cast<uint32_t>(c);
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    tw::parse::append_utf8(out, cp);
  }
  return out;
}

// The text is parsed as it stands, as both peers parse it: a string that
// they refuse as an annotation (`" int"`, an unexpected indent) is F722 and
// names nothing.
std::shared_ptr<const ParsedType> parse_string_annotation(std::string text, uint8_t version) {
  if (text.find('\0') != std::string::npos) return nullptr;
  auto out = std::make_shared<ParsedType>();
  out->text = std::move(text);
  tw::parse::Parsed parsed = tw::parse::parse_version(out->text, version);
  if (!parsed.ok() || parsed.module.body.size() != 1 ||
      parsed.module.body[0]->kind != StmtKind::Expr)
    return nullptr;
  out->module = std::move(parsed.module);
  return out;
}

// ---------------------------------------------------------------------------
// Statements.

void ScopeChecker::restore_placeholders(tw::parse::Span<Stmt*> body) {
  DeclaredGlobals declared;
  for (const Stmt* s : body) declared.visit_stmt(*s);
  for (std::string_view name : declared.names) {
    auto it = global_placeholders.find(name);
    if (it != global_placeholders.end()) restore_placeholder(name, it->second);
  }
}

bool ScopeChecker::global_ever_bound(std::string_view name) {
  if (!globals_bound) {
    // Every function and class body, at any depth, that declares names
    // global and binds some of them itself.
    struct Bodies : tw::parse::Visitor<Bodies> {
      FastHashSet<std::string_view>& bound;
      explicit Bodies(FastHashSet<std::string_view>& out) : bound(out) {}
      void body(Span<Stmt*> list) {
        DeclaredGlobals declared;
        for (const Stmt* s : list) declared.visit_stmt(*s);
        if (declared.names.empty()) return;
        Locals locals;
        for (const Stmt* s : list) locals.visit_stmt(*s);
        for (std::string_view n : declared.names)
          if (auto it = locals.assigned.find(n); it != locals.assigned.end() && it->second != 0) bound.insert(n);
      }
      void visit_stmt(const Stmt& s) {
        if (s.kind == StmtKind::FunctionDef || s.kind == StmtKind::AsyncFunctionDef) body(s.function_def.body);
        if (s.kind == StmtKind::ClassDef) body(s.class_def.body);
        tw::parse::walk_stmt(*this, s);
      }
      void visit_expr(const Expr&) {}
    } bodies(globals_bound.emplace());
    for (const Stmt* s : module->body) bodies.visit_stmt(*s);
  }
  return globals_bound->count(name) > 0;
}

void ScopeChecker::unbind(Scope& s, std::string_view name) {
  s.names.erase(name);
  if (auto a = s.assigned.find(name); a != s.assigned.end()) a->second |= Scope::UNBOUND_HERE;
}

void ScopeChecker::statements(Span<Stmt*> list, bool for_body) {
  const bool saved = std::exchange(in_for_body, for_body);
  for (const Stmt* s : list) statement(*s);
  in_for_body = saved;
}

void ScopeChecker::bind_name(std::string_view name, const Loc& loc, BindingKind kind) {
  Binding b;
  b.kind = kind;
  b.name = name;
  b.location = ReportLocation::at(loc);
  add_binding(push_binding(std::move(b)));
}

void ScopeChecker::annotation(const Expr& e) {
  if (annotations_deferred())
    schedule(work::Annotation{&e});
  else
    read_type(e, TypeMode::Annotation);
}

void ScopeChecker::statement(const Stmt& s) {
  tw::parse::check_stack("scope checker statement");
  switch (s.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& f = s.function_def;
      for (const Expr* d : f.decorator_list) expression_node(*d);
      for (const Expr* d : f.args->defaults) expression_node(*d);
      for (const Expr* d : f.args->kw_defaults)
        if (d) expression_node(*d);
      bool typed = enter_type_scope(f.type_params);
      each_parameter(*f.args, [&](const Arg& a) {
        if (a.annotation) annotation(*a.annotation);
      });
      if (f.returns) annotation(*f.returns);
      schedule(work::Function{f.body, f.args});
      if (typed) scope_stack.pop_back();
      Binding b;
      b.kind = BindingKind::FunctionDefinition;
      b.name = f.name.as_str();
      b.location = ReportLocation{ReportLocation::Kind::DefinitionName, s.loc.line, s.loc.col,
                                  s.loc.line, b.name};
      for (const Expr* d : f.decorator_list) {
        // Only typing's `overload` excuses the next definition, under any
        // name it is bound to (`from typing import overload as ov`); one
        // from elsewhere, or a local function of that name, does not.
        if (is_typing_name(*d, "overload")) b.overload = true;
        if (d->kind == ExprKind::Attribute && is_name(d->attribute.value, b.name))
          b.property_like = true;
      }
      add_binding(push_binding(std::move(b)));
      if (module_unbound && !global_placeholders.empty()) restore_placeholders(f.body);
      return;
    }
    case StmtKind::ClassDef: {
      const auto& c = s.class_def;
      for (const Expr* d : c.decorator_list) expression_node(*d);
      bool typed = enter_type_scope(c.type_params);
      for (const Expr* b : c.bases) expression_node(*b);
      for (const Keyword& k : c.keywords) expression_node(*k.value);
      open_scope(ScopeKind::Class);
      {
        // An `except` handler around the class is no arm of its body, as
        // for a function's (see handler_arms), nor any other arm around it
        // (see loose_arms).
        const uint32_t saved_handlers = std::exchange(handler_arms, 0);
        const uint32_t saved_loose = std::exchange(loose_arms, 0);
        statements(c.body);
        handler_arms = saved_handlers;
        loose_arms = saved_loose;
      }
      innermost().deleted_unbound.clear();
      scope_stack.pop_back();
      if (typed) scope_stack.pop_back();
      Binding b;
      b.kind = BindingKind::ClassDefinition;
      b.name = c.name.as_str();
      b.location = ReportLocation{ReportLocation::Kind::DefinitionName, s.loc.line, s.loc.col,
                                  s.loc.line, b.name};
      add_binding(push_binding(std::move(b)));
      return;
    }
    case StmtKind::Return:
      if (s.return_.value) expression_node(*s.return_.value);
      return;
    case StmtKind::Delete:
      for (const Expr* t : s.delete_.targets) delete_target(*t);
      return;
    case StmtKind::Assign: {
      const auto& a = s.assign;
      expression_node(*a.value);
      auto sequence = [](const Expr* e) {
        return e->kind == ExprKind::Tuple || e->kind == ExprKind::List;
      };
      auto elements = [](const Expr* e) {
        return e->kind == ExprKind::Tuple ? e->tuple.elts : e->list.elts;
      };
      auto starred = [&](const Expr* e) {
        for (const Expr* x : elements(e))
          if (x->kind == ExprKind::Starred) return true;
        return false;
      };
      if (a.targets.size() == 1 && sequence(a.targets[0]) && sequence(a.value) &&
          elements(a.targets[0]).size() == elements(a.value).size() && !starred(a.targets[0]) &&
          !starred(a.value)) {
        for (const Expr* e : elements(a.targets[0])) bind_target(*e, BindingKind::Assignment);
      } else {
        for (const Expr* t : a.targets) bind_target(*t, BindingKind::Assignment);
      }
      collect_exports(a.targets, *a.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& t = s.type_alias;
      bool typed = enter_type_scope(t.type_params);
      // The value is a type: its strings are forward references, which
      // CPython's typing resolves against the module's globals.
      schedule(work::Expression{t.value, TypeMode::Nested});
      if (typed) scope_stack.pop_back();
      if (t.name->kind == ExprKind::Name)
        bind_name(t.name->name.id.as_str(), t.name->loc, BindingKind::Assignment);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& a = s.aug_assign;
      expression_node(*a.value);
      if (a.target->kind != ExprKind::Name) {
        expression_node(*a.target);
        return;
      }
      std::string_view name = a.target->name.id.as_str();
      handle_load(name, a.target->loc);
      // An `__all__ += [...]` of the module that finds no `__all__` bound
      // raises NameError: `__all__` stays unbound for the calls that extend
      // it (below), however often it is augmented so.
      bool raises = false;
      if (name == "__all__" && scope_stack.size() == 1) {
        auto all = module_binding(name);
        raises = !all || bindings[*all].augments_unbound;
      }
      // The new binding is used when it replaces a binding of its own scope
      // that the read just used; one that binds the name for the first time
      // in a function (`d += 4` with `d` undefined, or only an outer `d`)
      // is a local that nothing reads.
      bind_name(name, a.target->loc, BindingKind::Assignment);
      if (raises) bindings.back().augments_unbound = true;
      Expr* target = a.target;
      collect_exports(Span<Expr*>{&target, 1}, *a.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& a = s.ann_assign;
      // A local variable's annotation is never evaluated, lazily or not:
      // from 3.14 on it is read as the peers read it (binding_in_force).
      if (annotations_deferred() && !future_annotations && innermost().kind == ScopeKind::Function)
        schedule(work::Annotation{a.annotation, true});
      else
        annotation(*a.annotation);
      if (a.value) {
        // The value of an explicit `TypeAlias` is a type, read as an
        // annotation is: its strings are forward references, whose undefined
        // names are reported (`Partial: TypeAlias = "partial[Missing]"`).
        if (is_typing_name(*a.annotation, "TypeAlias"))
          read_type(*a.value, TypeMode::Annotation);
        else
          expression_node(*a.value);
      }
      if (a.target->kind != ExprKind::Name) {
        expression_node(*a.target);
        return;
      }
      bind_name(a.target->name.id.as_str(), a.target->loc,
                a.value ? BindingKind::Assignment : BindingKind::Annotation);
      if (a.value) {
        Expr* target = a.target;
        collect_exports(Span<Expr*>{&target, 1}, *a.value);
      }
      return;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      expression_node(*s.for_.iter);
      // A loop over a display or string that is not empty runs its body.
      const bool loose = !never_empty(*s.for_.iter);
      loose_arms += loose;
      bind_target(*s.for_.target, BindingKind::LoopVariable);
      statements(s.for_.body, true);
      loose_arms -= loose;
      const bool may_break = !s.for_.orelse.empty() && breaks(s.for_.body);
      ++else_arms;
      handler_arms += may_break;
      loose_arms += may_break;
      statements(s.for_.orelse, true);
      loose_arms -= may_break;
      handler_arms -= may_break;
      --else_arms;
      return;
    }
    case StmtKind::While:
      expression_node(*s.while_.test);
      ++conditional_depth;
      ++loose_arms;
      statements(s.while_.body);
      statements(s.while_.orelse);
      --loose_arms;
      --conditional_depth;
      return;
    case StmtKind::If: {
      const auto& i = s.if_;
      expression_node(*i.test);
      Branch saved = branch;
      ++conditional_depth;
      ++loose_arms;
      auto arm = [&](uint32_t n, Span<Stmt*> body) {
        branch = std::make_shared<const BranchNode>(BranchNode{&s, n, saved});
        statements(body);
      };
      if (is_name(i.test, "TYPE_CHECKING") ||
          (i.test->kind == ExprKind::Attribute &&
           i.test->attribute.attr.as_str() == "TYPE_CHECKING")) {
        bool was = std::exchange(in_type_checking, true);
        arm(0, i.body);
        in_type_checking = was;
        arm(1, i.orelse);
      } else {
        arm(0, i.body);
        arm(1, i.orelse);
      }
      --loose_arms;
      --conditional_depth;
      branch = saved;
      return;
    }
    case StmtKind::With:
    case StmtKind::AsyncWith:
      for (const auto& item : s.with.items) {
        expression_node(*item.context_expr);
        if (!item.optional_vars) continue;
        if (item.optional_vars->kind == ExprKind::Name) {
          Binding b;
          b.kind = BindingKind::Assignment;
          b.name = item.optional_vars->name.id.as_str();
          b.location = ReportLocation::at(item.optional_vars->loc);
          b.with_target = true;
          add_binding(push_binding(std::move(b)));
        } else {
          bind_target(*item.optional_vars, BindingKind::Assignment);
        }
      }
      {
        const void* saved = std::exchange(ruff_block, &s);
        statements(s.with.body);
        ruff_block = saved;
      }
      return;
    case StmtKind::Match: {
      expression_node(*s.match.subject);
      Branch saved = branch;
      uint32_t n = 0;
      for (const MatchCase& c : s.match.cases) {
        // A first case that matches anything, with no guard, runs: its
        // bindings are no loose arm's (CPython allows no case after it).
        const bool runs = n == 0 && !c.guard && irrefutable(*c.pattern);
        branch = std::make_shared<const BranchNode>(BranchNode{&s, n++, saved});
        ++match_cases;
        loose_arms += !runs;
        // Pre-order over the pattern: each node's expressions and capture
        // before its sub-patterns.
        struct Patterns {
          ScopeChecker& c;
          const Branch& outer;
          void node(const Pattern& p) {
            tw::parse::check_stack("scope checker pattern");
            std::string_view capture;
            switch (p.kind) {
              case PatternKind::MatchValue:
                c.expression_node(*p.match_value.value);
                break;
              case PatternKind::MatchMapping:
                for (const Expr* k : p.match_mapping.keys) c.expression_node(*k);
                capture = p.match_mapping.rest.as_str();
                break;
              case PatternKind::MatchClass:
                c.expression_node(*p.match_class.cls);
                break;
              case PatternKind::MatchStar:
                capture = p.match_star.name.as_str();
                break;
              case PatternKind::MatchAs:
                capture = p.match_as.name.as_str();
                break;
              default:
                break;
            }
            if (!capture.empty()) {
              // A capture is compared with earlier bindings from where the
              // `match` statement stands, as both peers compare it: over an
              // unused import before the statement it is a redefinition.
              // Only the case's body is an arm of its own.
              Branch arm = std::exchange(c.branch, outer);
              c.bind_name(capture, p.loc, BindingKind::Assignment);
              c.branch = std::move(arm);
            }
            switch (p.kind) {
              case PatternKind::MatchSequence:
                for (const Pattern* q : p.match_sequence.patterns) node(*q);
                break;
              case PatternKind::MatchOr:
                for (const Pattern* q : p.match_or.patterns) node(*q);
                break;
              case PatternKind::MatchMapping:
                for (const Pattern* q : p.match_mapping.patterns) node(*q);
                break;
              case PatternKind::MatchClass:
                for (const Pattern* q : p.match_class.patterns) node(*q);
                for (const Pattern* q : p.match_class.kwd_patterns) node(*q);
                break;
              case PatternKind::MatchAs:
                if (p.match_as.pattern) node(*p.match_as.pattern);
                break;
              default:
                break;
            }
          }
        };
        Patterns{*this, saved}.node(*c.pattern);
        if (c.guard) expression_node(*c.guard);
        statements(c.body);
        loose_arms -= !runs;
        --match_cases;
      }
      branch = saved;
      return;
    }
    case StmtKind::Raise:
      if (s.raise.exc) expression_node(*s.raise.exc);
      if (s.raise.cause) expression_node(*s.raise.cause);
      return;
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const auto& t = s.try_;
      bool guard = false;
      for (const ExceptHandler& h : t.handlers) {
        if (is_name(h.type, "NameError")) guard = true;
        if (h.type && h.type->kind == ExprKind::Tuple)
          for (const Expr* e : h.type->tuple.elts)
            if (is_name(e, "NameError")) guard = true;
      }
      name_error_guards.push_back(guard);
      Branch saved = branch;
      branch = std::make_shared<const BranchNode>(BranchNode{&s, 0, saved});
      statements(t.body);
      name_error_guards.pop_back();
      uint32_t n = 1;
      ++handler_arms;
      ++loose_arms;
      for (const ExceptHandler& h : t.handlers) {
        branch = std::make_shared<const BranchNode>(BranchNode{&s, n++, saved});
        if (h.type) expression_node(*h.type);
        if (!h.name) {
          statements(h.body);
          continue;
        }
        std::string_view name = h.name.as_str();
        const size_t target = binding_scope(name);
        const bool own_scope = target == scope_stack.back();
        std::optional<size_t> previous;
        if (auto it = scopes[target].names.find(name); it != scopes[target].names.end())
          previous = it->second;
        Binding b;
        b.kind = BindingKind::ExceptName;
        b.name = name;
        // The name is searched after the exception type, where its `as`
        // stands: a search from `except` would stop at a type spelled like
        // the name (`except socket.error as error`), possibly on another
        // line than the one whose noqa comment should suppress it.
        if (h.type)
          b.location = ReportLocation{ReportLocation::Kind::Identifier, h.type->loc.end_line,
                                      h.type->loc.end_col, h.loc.end_line, name};
        else
          b.location = ReportLocation{ReportLocation::Kind::Identifier, h.loc.line, h.loc.col,
                                      h.loc.end_line, name};
        size_t index = push_binding(std::move(b));
        // The name is bound by the `try` statement as a whole: it is compared
        // with earlier bindings from where the statement stands, so that one
        // made in the `try` body (another arm) is not redefined by it, while
        // one made before the statement is.
        Branch arm = std::exchange(branch, saved);
        add_binding(index);
        branch = std::move(arm);
        if (own_scope && innermost().kind == ScopeKind::Function) innermost().handler_names.insert(name);
        statements(h.body);
        if (!bindings[index].used)
          report("F841", bindings[index].location,
                 cat({"Local variable `", name, "` is assigned to but never used."}), 0);
        // The handler ends by deleting the name, whatever its body bound to
        // it since (`except E as item: item = 1` leaves `item` unbound). A
        // binding from before the handler is visible again, but the peers no
        // longer take it for one of its own (see handler_shadowed).
        Scope& sc = scopes[target];
        module_unbound = module_unbound || target == 0;
        if (own_scope) {
          unbind(sc, name);
          if (previous) {
            sc.names[name] = *previous;
            bindings[*previous].handler_shadowed = true;
            // The handler may have run and deleted the name.
            if (sc.kind == ScopeKind::Class) sc.may_lack.insert(name);
          } else if (auto g = shadowed_binding(name);
                     g && bindings[*g].kind == BindingKind::GlobalDeclaration) {
            // The global the handler deleted (declared here or in an
            // enclosing function): what this scope and the functions nested
            // in it read of the name from here on is not the module's own
            // binding, which stays unused.
            sc.names[name] = *g;
          }
        } else if (auto it = sc.names.find(name); it != sc.names.end() && it->second == index) {
          sc.names.erase(it);
          if (previous) sc.names[name] = *previous;
        }
      }
      branch = std::make_shared<const BranchNode>(BranchNode{&s, 0, saved});
      ++else_arms;
      statements(t.orelse);
      --else_arms;
      --loose_arms;
      --handler_arms;
      branch = saved;
      if (!t.finalbody.empty()) {
        const void* saved_block = std::exchange(ruff_block, &t.finalbody);
        statements(t.finalbody);
        ruff_block = saved_block;
      }
      return;
    }
    case StmtKind::Assert:
      expression_node(*s.assert_.test);
      if (s.assert_.msg) expression_node(*s.assert_.msg);
      return;
    case StmtKind::Import:
      for (const Alias& a : s.import_.names) {
        std::string_view full = a.name.as_str();
        Binding b;
        b.kind = BindingKind::Import;
        b.name = a.asname ? a.asname.as_str() : full.substr(0, full.find('.'));
        b.full_name = std::string(full);
        b.location = ReportLocation{ReportLocation::Kind::AfterAs, a.loc.line, a.loc.col,
                                    a.loc.line, a.asname.as_str()};
        b.has_alias = a.asname.present();
        b.reexport = a.asname.present() && a.asname.as_str() == full;
        b.statement_line = s.loc.line;
        add_binding(push_binding(std::move(b)));
      }
      return;
    case StmtKind::ImportFrom: {
      const auto& f = s.import_from;
      std::string module(static_cast<size_t>(f.level), '.');
      module += f.module.as_str();
      for (const Alias& a : f.names) {
        if (a.name.as_str() == "*") {
          ++innermost().star_imports;
          report("F403", ReportLocation::at(s.loc),
                 cat({"`from ", module, " import *` used; unable to detect undefined names."}), 0);
          // CPython refuses `import *` outside the module level before any
          // lint runs, so this cannot fire on a module that compiled; it is
          // kept so that the check stays whole should that ever change.
          if (scope_stack.back() != 0)
            report("F406", ReportLocation::at(s.loc),
                   cat({"`from ", module, " import *` only allowed at module level."}), 0);
          continue;
        }
        Binding b;
        b.kind = module == "__future__" ? BindingKind::FutureImport : BindingKind::Import;
        b.name = a.asname ? a.asname.as_str() : a.name.as_str();
        b.full_name = cat({module, ".", a.name.as_str()});
        b.location = ReportLocation{ReportLocation::Kind::AfterAs, a.loc.line, a.loc.col,
                                    a.loc.line, a.asname.as_str()};
        b.reexport = a.asname.present() && a.asname.as_str() == a.name.as_str();
        b.from_import = true;
        b.has_alias = a.asname.present();
        b.statement_line = s.loc.line;
        b.used = b.kind == BindingKind::FutureImport;
        add_binding(push_binding(std::move(b)));
      }
      return;
    }
    case StmtKind::Global:
      // CPython ignores a `global` statement of the module's own code: it
      // binds nothing, and a read of its name stays undefined.
      if (scope_stack.back() == 0) return;
      withdraw_deletes(s.global.names);
      for (const auto& n : s.global.names) innermost().globals.insert(n.as_str());
      for (const auto& n : s.global.names) {
        // A bare annotation binds nothing; the declaration goes over it.
        if (auto it = scopes[0].names.find(n.as_str());
            it != scopes[0].names.end() && bindings[it->second].kind != BindingKind::Annotation)
          continue;
        Binding b;
        b.kind = BindingKind::GlobalDeclaration;
        b.name = n.as_str();
        b.location = ReportLocation::at(s.loc);
        b.used = true;
        size_t index = push_binding(std::move(b));
        scopes[0].names[n.as_str()] = index;
      }
      return;
    case StmtKind::Nonlocal:
      withdraw_deletes(s.nonlocal.names);
      for (const auto& n : s.nonlocal.names) {
        std::string_view name = n.as_str();
        bool found = false;
        for (size_t k = scope_stack.size() - 1; k-- > 0;) {
          const Scope& sc = scopes[scope_stack[k]];
          if (sc.kind != ScopeKind::Function) continue;
          auto it = sc.names.find(name);
          if (it == sc.names.end()) continue;
          mark_used(it->second);
          innermost().nonlocals[name] = scope_stack[k];
          found = true;
          break;
        }
        // No current binding anywhere: the name is still a variable of an
        // enclosing function (CPython refuses the file otherwise), one that
        // only `del` or an ended handler bound so far, or the `__class__`
        // cell of a method. The nested assignments go to that variable.
        if (!found) {
          if (auto owner = variable_owner(name, scope_stack.size() - 1, true)) {
            innermost().nonlocals[name] = *owner;
            if (scopes[*owner].kind == ScopeKind::Function)
              scopes[*owner].inner_nonlocals.insert(name);
          }
        }
      }
      return;
    case StmtKind::Expr: {
      const Expr& v = *s.expr.value;
      expression_node(v);
      if (v.kind != ExprKind::Call || v.call.args.empty() || branch) return;
      const Expr& callee = *v.call.func;
      if (callee.kind != ExprKind::Attribute || !is_name(callee.attribute.value, "__all__")) return;
      // Extending an `__all__` that the module never bound exports nothing
      // (the call itself raises NameError), nor one only annotated or only
      // augmented while unbound.
      auto all = module_binding("__all__");
      if (!all || bindings[*all].augments_unbound) return;
      std::string_view attr = callee.attribute.attr.as_str();
      const Expr& first = *v.call.args[0];
      if (attr == "append") {
        if (auto text = str_text(first); text && scope_stack.back() == 0)
          exports.push_back(Export{std::move(*text), first.loc, first.loc.line});
      } else if (attr == "extend") {
        Expr* target = callee.attribute.value;
        collect_exports(Span<Expr*>{&target, 1}, first);
      }
      return;
    }
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return;
  }
}

// `del (a, b)` deletes each name as `del a, b` does, so a parenthesised
// target list is taken apart rather than read as an expression (which would
// leave the deleted locals unused and an undefined one unreported).
void ScopeChecker::delete_target(const Expr& t) {
  tw::parse::check_stack("scope checker del");
  if (t.kind == ExprKind::Tuple || t.kind == ExprKind::List) {
    for (const Expr* e : t.kind == ExprKind::Tuple ? t.tuple.elts : t.list.elts) delete_target(*e);
    return;
  }
  if (t.kind != ExprKind::Name) {
    expression_node(t);
    return;
  }
  std::string_view name = t.name.id.as_str();
  Scope& cur = innermost();
  bool global = cur.globals.count(name) > 0;
  // The name of the `except` clause being walked, which a `global` or
  // `nonlocal` declaration sent to another scope: deleting it ends it as
  // the handler's end would, and it is not reported unused.
  // (A global one is the module's, or this scope's when the module binds
  // the name itself; see binding_scope.)
  if (auto nonlocal = cur.nonlocals.find(name); global || nonlocal != cur.nonlocals.end()) {
    for (size_t s : {global ? size_t{0} : nonlocal->second, scope_stack.back()}) {
      auto it = scopes[s].names.find(name);
      if (it != scopes[s].names.end() && bindings[it->second].kind == BindingKind::ExceptName) {
        bindings[it->second].used = true;
        return;
      }
    }
  }
  // Where a del that finds its name bound unbinds it: outside every arm
  // that may not run, but for the else block of a `for` loop that never
  // breaks, which runs whenever the loop ends (see else_arms). One that
  // finds it unbound surely runs only outside that block too (as ruff and
  // pyflakes take it, see below).
  const bool unbinds = conditional_depth == 0 && match_cases == 0 && handler_arms == 0;
  const bool surely_runs = unbinds && else_arms == 0;
  const bool module_level = scope_stack.back() == 0;
  // A declared variable that a del of this body deleted, with no binding of
  // this body since, is gone: deleting it again raises NameError, as both
  // peers find, unless an `if` or `while` may skip it.
  if (global || cur.nonlocals.count(name)) {
    if (!cur.deleted_declared.empty() && cur.deleted_declared.count(name)) {
      if (conditional_depth == 0) {
        report("F821", ReportLocation::at(t.loc), cat({"Undefined name `", name, "`."}), 0);
        undefined_deletes[name].push_back(findings.size() - 1);
      }
      return;
    }
    if (unbinds) cur.deleted_declared.insert(name);
  }
  Scope& target = global ? scopes[0] : cur;
  if (auto it = target.names.find(name); it != target.names.end()) {
    // Deleting a global from another scope reads nothing: `global os; del
    // os` in a function leaves the module's `import os` unused, as in both
    // peers.
    if (!global) bindings[it->second].used = true;
    // One that may not run leaves a class body that may not hold the name.
    if (!global && !unbinds && cur.kind == ScopeKind::Class) cur.may_lack.insert(name);
    if (unbinds && !global) {
      unbind(cur, name);
      module_unbound = module_unbound || module_level;
      // The module's own binding of a builtin's name is gone: its namespace
      // holds neither now, so a further del raises NameError (a read still
      // finds the builtin).
      if (module_level && builtins->count(name)) unbound_builtins.insert(name);
    }
    return;
  }
  // `del` unbinds a name of its own scope only: a binding of an enclosing
  // function, of the module or a builtin does not make it defined (CPython
  // raises NameError or UnboundLocalError), unless the name is declared
  // global or nonlocal, or the `del` of a name bound elsewhere stands under
  // an `if` or `while` that may never run it. A name bound nowhere is
  // undefined wherever its `del` stands. At module level the builtins count
  // as bound; in a class body even the names the class namespace starts with
  // do not (`del __module__`), as in both peers.
  if (global || cur.nonlocals.count(name)) return;
  if (conditional_depth > 0 && (find_binding(name) || is_builtin(name))) return;
  // Where the del surely runs, it unbinds the builtin for the rest of the
  // module.
  if (module_level && is_builtin(name) && (unbound_builtins.empty() || !unbound_builtins.count(name))) {
    if (surely_runs) deleted_builtins.insert(name);
    return;
  }
  // At module level the `del` is judged as a read there would be (see
  // undefined_deletes), a NameError handler around it included.
  if (module_level)
    for (bool guard : name_error_guards)
      if (guard) return;
  // A second del of a builtin's name the module had bound raises; what
  // follows it never runs, and reads there are undefined, as in both peers.
  if (module_level && surely_runs && !unbound_builtins.empty() && unbound_builtins.count(name))
    deleted_builtins.insert(name);
  report("F821", ReportLocation::at(t.loc), cat({"Undefined name `", name, "`."}), 0);
  // The del makes the name the class's own all the same (see
  // lazy_annotation_read).
  if (cur.kind == ScopeKind::Class) cur.assigned.try_emplace(name, 0);
  if (!module_level) {
    undefined_deletes[name].push_back(findings.size() - 1);
    // The failed `del` leaves the name unbound for the reads that follow
    // only where it surely ran, as ruff takes it (pyflakes never does, its
    // reads reaching the enclosing binding): not in any arm that may not
    // run, a `match` case, an `except` handler or an else block as much as
    // an `if`. There a read after it still reaches the enclosing binding
    // (an import read so is used), and is F823 before the body's own
    // binding.
    if (surely_runs) cur.deleted_unbound.insert(name);
  }
  note_unbound_read(name);
}

void ScopeChecker::withdraw_deletes(Span<tw::parse::Ident> names) {
  if (undefined_deletes.empty() || scope_stack.back() == 0) return;
  for (const auto& n : names) {
    auto it = undefined_deletes.find(n.as_str());
    if (it == undefined_deletes.end()) continue;
    withdrawn_deletes.insert(withdrawn_deletes.end(), it->second.begin(), it->second.end());
    undefined_deletes.erase(it);
  }
}

void ScopeChecker::collect_exports(Span<Expr*> targets, const Expr& value) {
  if (scope_stack.back() != 0) return;
  bool found = false;
  for (const Expr* t : targets)
    if (is_name(t, "__all__")) found = true;
  if (!found) return;
  std::vector<const Expr*> stack{&value};
  while (!stack.empty()) {
    const Expr* e = stack.back();
    stack.pop_back();
    if (e->kind == ExprKind::List || e->kind == ExprKind::Tuple) {
      for (const Expr* x : e->kind == ExprKind::List ? e->list.elts : e->tuple.elts)
        if (auto text = str_text(*x)) exports.push_back(Export{std::move(*text), x->loc, value.loc.line});
    } else if (e->kind == ExprKind::BinOp && e->bin_op.op == tw::parse::Operator::Add) {
      stack.push_back(e->bin_op.left);
      stack.push_back(e->bin_op.right);
    }
  }
}

void ScopeChecker::bind_target(const Expr& target, BindingKind kind) {
  tw::parse::check_stack("scope checker target");
  const Expr* t = &target;
  while (t->kind == ExprKind::Starred) t = t->starred.value;
  if (t->kind == ExprKind::Tuple || t->kind == ExprKind::List) {
    BindingKind inner = kind == BindingKind::Assignment ? BindingKind::Unpacked : kind;
    for (const Expr* e : t->kind == ExprKind::Tuple ? t->tuple.elts : t->list.elts)
      bind_target(*e, inner);
  } else if (t->kind == ExprKind::Name) {
    bind_name(t->name.id.as_str(), t->loc, kind);
  } else {
    expression_node(*t);
  }
}

bool ScopeChecker::enter_type_scope(Span<TypeParam*> params) {
  if (params.empty()) return false;
  open_scope(ScopeKind::TypeParameters);
  auto name_of = [](const TypeParam& p) {
    switch (p.kind) {
      case TypeParamKind::TypeVar:
        return p.type_var.name.as_str();
      case TypeParamKind::ParamSpec:
        return p.param_spec.name.as_str();
      case TypeParamKind::TypeVarTuple:
        break;
    }
    return p.type_var_tuple.name.as_str();
  };
  for (const TypeParam* p : params) bind_name(name_of(*p), p->loc, BindingKind::Parameter);
  // Bounds, constraints and defaults of type parameters are evaluated
  // lazily on every grammar (`class Tree[T: Node]` runs with `Node` defined
  // further down), so they are read with the deferred work, like a type
  // alias's value; they are types, whose strings are forward references
  // (`def f[T: "json.JSONDecoder"]`), as in TypeVar's bound, nested ones.
  for (const TypeParam* p : params) {
    if (const Expr* bound = type_param_bound(*p)) schedule(work::Expression{bound, TypeMode::Nested});
    if (const Expr* def = type_param_default(*p)) schedule(work::Expression{def, TypeMode::Nested});
  }
  return true;
}

// ---------------------------------------------------------------------------
// Expressions.

std::optional<std::string_view> ScopeChecker::typing_member(const Expr& e) const {
  auto is_module = [](std::string_view full) { return full == "typing" || full == "typing_extensions"; };
  if (e.kind == ExprKind::Name) {
    auto b = find_binding(e.name.id.as_str());
    if (!b || !bindings[*b].from_import) return std::nullopt;
    std::string_view full = bindings[*b].full_name;
    size_t dot = full.rfind('.');
    if (dot == std::string_view::npos || !is_module(full.substr(0, dot))) return std::nullopt;
    return full.substr(dot + 1);
  }
  if (e.kind == ExprKind::Attribute && e.attribute.value->kind == ExprKind::Name) {
    auto b = find_binding(e.attribute.value->name.id.as_str());
    if (b && is_module(bindings[*b].full_name)) return e.attribute.attr.as_str();
  }
  return std::nullopt;
}

bool ScopeChecker::is_typing_name(const Expr& e, std::string_view name) const {
  const auto member = typing_member(e);
  return member && *member == name;
}

namespace {

// The byte offset of (line, col) in `text`, lines counted from 1 as the
// parser counts them; the end of the text past its last line.
size_t offset_in(std::string_view text, uint32_t line, uint32_t col) {
  size_t at = 0;
  for (uint32_t l = 1; l < line && at < text.size(); ++l) {
    while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    if (at < text.size() && text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    if (at < text.size()) ++at;
  }
  return std::min(at + col, text.size());
}

// Where the text of the string literal `token` (prefix, quotes and all)
// begins in it, when its text stands there as written: one literal, no
// escape sequence, no line continuation. None otherwise (an implicit
// concatenation, escapes), where the peers place all its names at its start.
std::optional<uint32_t> written_text_start(std::string_view token, std::string_view text) {
  size_t p = 0;
  while (p < token.size() && ((token[p] | 0x20) >= 'a' && (token[p] | 0x20) <= 'z')) ++p;
  if (p >= token.size() || (token[p] != '\'' && token[p] != '"')) return std::nullopt;
  const char q = token[p];
  const size_t n = token.size() - p >= 6 && token[p + 1] == q && token[p + 2] == q ? 3 : 1;
  if (token.size() < p + 2 * n) return std::nullopt;
  for (size_t k = token.size() - n; k < token.size(); ++k)
    if (token[k] != q) return std::nullopt;
  if (token.substr(p + n, token.size() - p - 2 * n) != text) return std::nullopt;
  return static_cast<uint32_t>(p + n);
}

}  // namespace

// A string in the file stands where it is written. A string nested in a
// string annotation stands in the file as written only when the annotation
// around it does, and only on the annotation's first line unless only ruff
// reads it; its literal is then read in the annotation's text.
PositionBase ScopeChecker::string_base(const Expr& e, std::string_view value, TypeString& at) const {
  PositionBase b;
  std::string_view literal;
  if (!position_base) {
    b.line = b.outer_line = e.loc.line;
    b.col = b.outer_col = e.loc.col;
    b.own_lines = only_ruff;
    auto offset = [&](uint32_t line, uint32_t col) {
      const size_t start = line >= 1 && line <= source->line_starts.size() ? source->line_starts[line - 1]
                                                                           : source->text.size();
      return std::min<size_t>(start + col, source->text.size());
    };
    const size_t from = offset(e.loc.line, e.loc.col);
    literal = source->text.substr(from, std::max(offset(e.loc.end_line, e.loc.end_col), from) - from);
  } else {
    b = *position_base;
    b.text = {};
    b.own_lines = b.own_lines || only_ruff;
    if (b.exact) {
      // Where the nested string stands in the file.
      b.exact = false;
      b.col = e.loc.line == 1 ? b.col + e.loc.col : e.loc.col;
      b.line += e.loc.line - 1;
      if (e.loc.line != 1 && !b.own_lines) {
        b.line = b.outer_line;
        b.col = b.outer_col;
      } else {
        const std::string_view around = position_base->text;
        const size_t from = offset_in(around, e.loc.line, e.loc.col);
        literal = around.substr(from, std::max(offset_in(around, e.loc.end_line, e.loc.end_col), from) - from);
      }
    }
  }
  // Findings about the string stand at it where only ruff reads it, else
  // at the outermost string, where pyflakes puts them.
  at.line = b.own_lines ? b.line : b.outer_line;
  at.col = b.own_lines ? b.col : b.outer_col;
  if (auto start = written_text_start(literal, value)) {
    b.exact = true;
    b.col += *start;
  }
  return b;
}

void ScopeChecker::schedule_string_type(const Expr& e, std::string text) {
  TypeString at;
  PositionBase base = string_base(e, text, at);
  auto [entry, fresh] = type_strings.try_emplace(&e);
  TypeString& t = entry->second;
  if (fresh) {
    t = at;
    t.parsed = parse_string_annotation(std::move(text), version);
  }
  if (!t.parsed) return;
  base.text = t.parsed->text;
  schedule(work::StringAnnotation{base, t.parsed, type_mode});
}

namespace {

// The subscripted values that ruff takes for generic types among values
// (where a subscript opens a type): its own list, which leaves out much of
// typing_extensions (`Optional`, `Dict`, ...) and typing's `Required`,
// `Self` and the like, and takes in builtin and standard containers.
constexpr std::string_view RUFF_GENERICS[] = {
    "builtins.dict", "builtins.frozenset", "builtins.list", "builtins.set", "builtins.slice",
    "builtins.tuple", "builtins.type",
    "collections.ChainMap", "collections.Counter", "collections.OrderedDict", "collections.defaultdict",
    "collections.deque",
    "collections.abc.AsyncGenerator", "collections.abc.AsyncIterable", "collections.abc.AsyncIterator",
    "collections.abc.Awaitable", "collections.abc.ByteString", "collections.abc.Callable",
    "collections.abc.Collection", "collections.abc.Container", "collections.abc.Coroutine",
    "collections.abc.Generator", "collections.abc.ItemsView", "collections.abc.Iterable",
    "collections.abc.Iterator", "collections.abc.KeysView", "collections.abc.Mapping",
    "collections.abc.MappingView", "collections.abc.MutableMapping", "collections.abc.MutableSequence",
    "collections.abc.MutableSet", "collections.abc.Reversible", "collections.abc.Sequence",
    "collections.abc.Set", "collections.abc.ValuesView",
    "contextlib.AbstractAsyncContextManager", "contextlib.AbstractContextManager",
    "re.Match", "re.Pattern",
    "typing.AbstractSet", "typing.AsyncContextManager", "typing.AsyncGenerator", "typing.AsyncIterator",
    "typing.Awaitable", "typing.BinaryIO", "typing.ByteString", "typing.Callable", "typing.ChainMap",
    "typing.ClassVar", "typing.Collection", "typing.Concatenate", "typing.Container",
    "typing.ContextManager", "typing.Coroutine", "typing.Counter", "typing.DefaultDict", "typing.Deque",
    "typing.Dict", "typing.Final", "typing.FrozenSet", "typing.Generator", "typing.Generic", "typing.IO",
    "typing.ItemsView", "typing.Iterable", "typing.Iterator", "typing.KeysView", "typing.List",
    "typing.Mapping", "typing.Match", "typing.MutableMapping", "typing.MutableSequence",
    "typing.MutableSet", "typing.Optional", "typing.OrderedDict", "typing.Pattern", "typing.Reversible",
    "typing.Sequence", "typing.Set", "typing.TextIO", "typing.Tuple", "typing.Type", "typing.TypeGuard",
    "typing.TypeIs", "typing.Union", "typing.Unpack", "typing.ValuesView",
    "typing_extensions.AsyncContextManager", "typing_extensions.AsyncGenerator",
    "typing_extensions.AsyncIterable", "typing_extensions.AsyncIterator", "typing_extensions.Awaitable",
    "typing_extensions.ChainMap", "typing_extensions.ClassVar", "typing_extensions.Concatenate",
    "typing_extensions.ContextManager", "typing_extensions.Coroutine", "typing_extensions.Counter",
    "typing_extensions.DefaultDict", "typing_extensions.Deque", "typing_extensions.Type",
    "typing_extensions.TypeGuard", "typing_extensions.TypeIs",
    "weakref.WeakKeyDictionary", "weakref.WeakSet", "weakref.WeakValueDictionary",
};

}  // namespace

std::optional<std::string> ScopeChecker::qualified_name(const Expr& e) const {
  std::vector<std::string_view> attrs;
  const Expr* x = &e;
  while (x->kind == ExprKind::Attribute) {
    attrs.push_back(x->attribute.attr.as_str());
    x = x->attribute.value;
  }
  if (x->kind != ExprKind::Name) return std::nullopt;
  const std::string_view id = x->name.id.as_str();
  std::string out;
  if (auto b = find_binding(id)) {
    const Binding& binding = bindings[*b];
    if (binding.kind != BindingKind::Import) return std::nullopt;
    // `import a.b` binds `a` itself; `import a.b as c` and `from a import b`
    // bind what they name.
    out = binding.from_import || binding.has_alias ? binding.full_name : std::string(binding.name);
  } else if (builtins->count(id)) {
    out = cat({"builtins.", id});
  } else {
    return std::nullopt;
  }
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) out = cat({out, ".", *it});
  return out;
}

// The parts of a subscript or call `e` read in `mode`, each read as
// type_forms.h decides: `types` reads the types (in the mode of each),
// `values` the values. So the strings of `Optional["Node"]` are types
// wherever it stands (as both peers read them), while the arguments of a
// call in a nested type are values (`X = List[f("x")]`), and so are
// Literal's and Annotated's metadata, under whatever name they were
// imported.
void ScopeChecker::typed_reads(const Expr& e, TypeMode mode, Reader types, Reader values) {
  const bool call = e.kind == ExprKind::Call;
  const Expr& head = call ? *e.call.func : *e.subscript.value;
  std::optional<std::string_view> member = typing_member(head);
  // A call in an annotation whose callee is bound nowhere is read as ruff
  // reads calls there, its arguments as values: the verdict that the
  // callee is undefined is ruff's own where pyflakes still finds it (after
  // a failed `del`, or a postponed annotation after the module's `del`),
  // and pyflakes reads the arguments of a callee it knows no better.
  if (call && !member && mode == TypeMode::Annotation) {
    const Expr* root = &head;
    while (root->kind == ExprKind::Attribute) root = root->attribute.value;
    if (root->kind == ExprKind::Name && !find_binding(root->name.id.as_str()) &&
        !builtins->count(root->name.id.as_str()))
      mode = TypeMode::Nested;
  }
  // Where ruff alone reads the code, a subscript among values opens a type
  // only for what ruff takes for a generic type (RUFF_GENERICS), or for
  // Literal and Annotated. Among the values inside a type, where pyflakes
  // reads every string as a type, what ruff takes for a generic type opens
  // one as well as typing's members do (`List[f(dict["Node", int])]`).
  auto ruff_generic = [&] {
    const auto name = qualified_name(head);
    return name && std::find(std::begin(RUFF_GENERICS), std::end(RUFF_GENERICS), *name) != std::end(RUFF_GENERICS);
  };
  if (only_ruff && !call && (mode == TypeMode::None || mode == TypeMode::Inner) &&
      !(member && (*member == "Literal" || *member == "Annotated")))
    member = ruff_generic() ? std::optional<std::string_view>("Generic") : std::nullopt;
  else if (!call && !member && mode == TypeMode::Inner && ruff_generic())
    member = "Generic";
  typed_parts(e, member, mode, only_ruff, [&](const Expr& part, TypeMode m, bool ruff = false) {
    if (m == TypeMode::None || m == TypeMode::Inner || m == TypeMode::Literal) {
      const TypeMode saved = std::exchange(value_mode, m);
      (this->*values)(part);
      value_mode = saved;
      return;
    }
    const TypeMode saved = std::exchange(type_mode, m);
    const bool saved_ruff = std::exchange(only_ruff, only_ruff || ruff);
    (this->*types)(part);
    type_mode = saved;
    only_ruff = saved_ruff;
  });
}

void ScopeChecker::expression_node(const Expr& e) {
  tw::parse::check_stack("scope checker expression");
  switch (e.kind) {
    case ExprKind::NamedExpr:
      expression_node(*e.named_expr.value);
      bind_walrus_target(*e.named_expr.target);
      return;
    case ExprKind::Lambda: {
      const Arguments& a = *e.lambda.args;
      for (const Expr* d : a.defaults) expression_node(*d);
      for (const Expr* d : a.kw_defaults)
        if (d) expression_node(*d);
      schedule(work::Function{e.lambda.body, &a});
      return;
    }
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
    case ExprKind::DictComp:
      comprehension(e, &ScopeChecker::expression_node);
      return;
    case ExprKind::Call:
    case ExprKind::Subscript:
      typed_reads(e, value_mode, &ScopeChecker::type_expression, &ScopeChecker::expression_node);
      return;
    case ExprKind::Name:
      switch (e.name.ctx) {
        case ExprContext::Load:
          handle_load(e.name.id.as_str(), e.loc);
          return;
        case ExprContext::Store:
          bind_name(e.name.id.as_str(), e.loc, BindingKind::Assignment);
          return;
        case ExprContext::Del:
          return;
      }
      return;
    default:
      break;
  }
  each_child(e, [this](const Expr& child) { expression_node(child); });
}

// The target of `:=` is bound in the nearest scope that is not a
// comprehension's (the module's when all are).
void ScopeChecker::bind_walrus_target(const Expr& target) {
  if (target.kind != ExprKind::Name) return;
  size_t keep = scope_stack.size();
  while (keep > 1 && scopes[scope_stack[keep - 1]].kind == ScopeKind::Comprehension) --keep;
  std::vector<size_t> tail(scope_stack.begin() + static_cast<std::ptrdiff_t>(keep), scope_stack.end());
  scope_stack.resize(keep);
  const bool saved = std::exchange(walrus_in_comprehension, !tail.empty());
  bind_name(target.name.id.as_str(), target.loc, BindingKind::Assignment);
  walrus_in_comprehension = saved;
  scope_stack.insert(scope_stack.end(), tail.begin(), tail.end());
}

// A comprehension opens its own scope for its targets; its first iterable is
// evaluated outside it. `read` walks the expressions it evaluates, as
// ordinary code or as parts of an annotation.
void ScopeChecker::comprehension(const Expr& e, Reader read) {
  Span<Comprehension> gens = e.kind == ExprKind::DictComp ? e.dict_comp.generators : e.list_comp.generators;
  (this->*read)(*gens[0].iter);
  open_scope(ScopeKind::Comprehension);
  bool first = true;
  for (const Comprehension& g : gens) {
    if (!first) (this->*read)(*g.iter);
    first = false;
    bind_target(*g.target, BindingKind::Assignment);
    for (const Expr* c : g.ifs) (this->*read)(*c);
  }
  if (e.kind == ExprKind::DictComp) {
    (this->*read)(*e.dict_comp.key);
    (this->*read)(*e.dict_comp.value);
  } else {
    (this->*read)(*e.list_comp.elt);
  }
  scope_stack.pop_back();
}

void ScopeChecker::type_expression(const Expr& expr) { annotation_expression(expr, false); }

void ScopeChecker::read_type(const Expr& e, TypeMode mode) {
  const TypeMode saved = std::exchange(type_mode, mode);
  type_expression(e);
  type_mode = saved;
}

void ScopeChecker::parsed_type_expression(const Expr& expr) { annotation_expression(expr, true); }

// An annotation in the file and one parsed from a string differ only in how
// their non-type parts (Literal's values, Annotated's metadata) are read.
void ScopeChecker::annotation_expression(const Expr& e, bool parsed) {
  tw::parse::check_stack(parsed ? "scope checker string annotation" : "scope checker annotation");
  if (auto text = str_text(e)) {
    schedule_string_type(e, std::move(*text));
    return;
  }
  switch (e.kind) {
    case ExprKind::Name:
      handle_load(e.name.id.as_str(), e.loc);
      return;
    // Code inside an annotation binds as it does elsewhere: `x: (y := int)`
    // binds `y` (an annotation evaluated with the module assigns it; a
    // string is never evaluated, so its target binds nothing), a
    // comprehension binds its targets in its own scope, a lambda is a
    // function.
    case ExprKind::NamedExpr:
      annotation_expression(*e.named_expr.value, parsed);
      if (!parsed) bind_walrus_target(*e.named_expr.target);
      return;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
    case ExprKind::DictComp:
      comprehension(e, parsed ? &ScopeChecker::parsed_type_expression : &ScopeChecker::type_expression);
      return;
    case ExprKind::Lambda:
      expression_node(e);
      return;
    // The text parts of an f-string are strings like any other here, as
    // pyflakes reads them (ruff does not: where it alone reads the type,
    // they are text), but the empty ones that 3.12's parser leaves after a
    // nested field of a format spec (`f'{x:{y!r}}'`) are no text of the
    // source, and an earlier parser, whose trees pyflakes reads, makes none.
    case ExprKind::JoinedStr:
      for (const Expr* v : e.joined_str.values)
        if (v->kind != ExprKind::Constant || v->constant.value.kind != ConstantKind::Str ||
            (!v->constant.value.str.empty() && !only_ruff && !(position_base && position_base->own_lines)))
          annotation_expression(*v, parsed);
      return;
    case ExprKind::Call:
    case ExprKind::Subscript:
      if (parsed)
        typed_reads(e, type_mode, &ScopeChecker::parsed_type_expression, &ScopeChecker::parsed_reads);
      else
        typed_reads(e, type_mode, &ScopeChecker::type_expression, &ScopeChecker::expression_node);
      return;
    default:
      each_child(e, [this, parsed](const Expr& child) { annotation_expression(child, parsed); });
      return;
  }
}

void ScopeChecker::parsed_reads(const Expr& e) {
  tw::parse::check_stack("scope checker string annotation");
  if (e.kind == ExprKind::Name) {
    if (e.name.ctx == ExprContext::Load) handle_load(e.name.id.as_str(), e.loc);
    return;
  }
  if (e.kind == ExprKind::Call || e.kind == ExprKind::Subscript) {
    typed_reads(e, value_mode, &ScopeChecker::parsed_type_expression, &ScopeChecker::parsed_reads);
    return;
  }
  each_child(e, [this](const Expr& child) { parsed_reads(child); });
}

// ---------------------------------------------------------------------------
// A deferred function body.

void ScopeChecker::run_function(const work::Function& f) {
  Locals locals;
  if (const auto* body = std::get_if<Span<Stmt*>>(&f.body)) {
    for (const Stmt* s : *body) locals.visit_stmt(*s);
  } else {
    locals.visit_expr(*std::get<const Expr*>(f.body));
  }
  size_t index = open_scope(ScopeKind::Function);
  for (const auto& [n, last] : locals.assigned)
    if (!locals.declared.count(n)) scopes[index].assigned.emplace(n, last);
  each_parameter(*f.arguments, [&](const Arg& a) {
    bind_name(a.arg.as_str(), a.loc, BindingKind::Parameter);
  });
  if (const auto* body = std::get_if<Span<Stmt*>>(&f.body))
    statements(*body);
  else
    expression_node(*std::get<const Expr*>(f.body));
  scopes[index].deleted_unbound.clear();
  closed_functions.push_back(index);
  scope_stack.pop_back();
}

}  // namespace tw::engine::compat_scope
