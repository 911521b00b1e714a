// The scope checker's model: entering bindings, resolving reads, recording
// findings, and driving the deferred queue. See compat_scope_model.h for the
// shape of the state and why work is postponed.
#include "engine/lint/compat_scope_model.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "engine/base/source.h"
#include "engine/base/words.h"
#include "engine/lint/builtins.h"
#include "engine/lint/compat_scope.h"
#include "engine/lint/compat_scope_path.h"
#include "front/base/internal_error.h"
#include "front/lexer/identifier_tables.h"
#include "front/lexer/version.h"
#include "front/tree/visitor.h"

namespace tw::engine::compat_scope {

using tw::parse::Expr;
using tw::parse::ExprContext;
using tw::parse::ExprKind;
using tw::parse::Loc;
using tw::parse::Stmt;
using tw::parse::StmtKind;

namespace {

// Decodes one UTF-8 sequence at `i` of a text known to be valid UTF-8.
char32_t decode_at(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(decode_at(s, i));
  return out;
}

// Unicode White_Space, the blanks allowed between `as` and an alias name.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Every Name read anywhere in the module, and every `global` name of a
// function (or of a class inside one) with its statement, for the set-up of
// the module scope. A `global` statement of the module's own code declares
// nothing (CPython ignores it, and a read of the name stays undefined); one
// of a class body outside every function runs once, where the class stands,
// and the walk meets it there.
//
// With each name goes where the module's own walk meets the declaration
// (see ScopeChecker::declared_from): at the `def` whose body holds the
// statement directly, when that `def` is no function's (a method counts);
// never for one nested deeper, which runs only when its function does.
struct Scan : tw::parse::Visitor<Scan> {
  struct Global {
    std::string_view name;
    Loc loc;
    uint64_t declared_at = NEVER;
  };
  static constexpr uint64_t NEVER = ~uint64_t{0};
  FastHashSet<std::string_view> reads;
  std::vector<Global> globals;
  uint32_t depth = 0;  // enclosing defs
  uint32_t classes_in_def = 0;
  uint64_t outer_def = NEVER;
  void visit_stmt(const Stmt& s) {
    if (s.kind == StmtKind::Global && depth > 0)
      for (const auto& n : s.global.names)
        globals.push_back(Global{n.as_str(), s.loc, depth == 1 && classes_in_def == 0 ? outer_def : NEVER});
    const bool scope = s.kind == StmtKind::FunctionDef || s.kind == StmtKind::AsyncFunctionDef;
    const bool inner_class = s.kind == StmtKind::ClassDef && depth > 0;
    const uint64_t saved = outer_def;
    if (scope && depth == 0) outer_def = source_order(s.loc);
    depth += scope;
    classes_in_def += inner_class;
    tw::parse::walk_stmt(*this, s);
    depth -= scope;
    classes_in_def -= inner_class;
    outer_def = saved;
  }
  void visit_expr(const Expr& e) {
    if (e.kind == ExprKind::Name && e.name.ctx == ExprContext::Load) reads.insert(e.name.id.as_str());
    tw::parse::walk_expr(*this, e);
  }
};

bool same_branch(const Branch& a, const Branch& b) {
  const BranchNode* x = a.get();
  const BranchNode* y = b.get();
  while (x != nullptr && y != nullptr) {
    if (x == y) return true;
    if (x->statement != y->statement || x->arm != y->arm) return false;
    x = x->parent.get();
    y = y->parent.get();
  }
  return x == nullptr && y == nullptr;
}

std::string_view before_dot(std::string_view s) {
  size_t dot = s.find('.');
  return dot == std::string_view::npos ? s : s.substr(0, dot);
}

}  // namespace

const FastHashSet<std::string_view>& builtin_names(uint8_t version) {
  static const auto& sets = *new auto([] {
    std::array<FastHashSet<std::string_view>, builtins::VERSION_COUNT> out;
    static constexpr std::string_view EXTRA[] = {
        "__file__",   "__name__",     "__doc__",         "__package__", "__spec__",
        "__loader__", "__builtins__", "__annotations__", "__cached__",  "__debug__",
        "WindowsError"};
    for (uint8_t v = 0; v < builtins::VERSION_COUNT; ++v) {
      // 3.13's `_IncompleteInputError` is the interactive console's private
      // class, not a name for modules to read: pyflakes and ruff both report
      // it undefined. The lexical audit still counts it as a builtin.
      for (std::string_view n : builtins::names(v))
        if (n != "_IncompleteInputError") out[v].insert(n);
      for (std::string_view n : EXTRA) out[v].insert(n);
    }
    return out;
  }());
  return sets[version < builtins::VERSION_COUNT ? version : builtins::VERSION_COUNT - 1];
}

bool is_private_name(std::string_view name) {
  if (name.empty() || name.front() != '_') return false;
  size_t i = name.find_first_not_of('_');
  if (i == std::string_view::npos) return true;
  for (size_t k = i; k < name.size(); ++k) {
    char c = name[k];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '_') return false;
  }
  char last = name.back();
  return last != '_';
}

bool is_identifier(std::string_view text, uint8_t version) {
  if (text.empty()) return false;
  const auto& tables = tw::lex::identifier_tables(version);
  bool first = true;
  for (size_t i = 0; i < text.size();) {
    char32_t c = decode_at(text, i);
    bool ok;
    if (c < 0x80) {
      bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      ok = alpha || (!first && c >= '0' && c <= '9');
    } else {
      ok = tw::lex::in_ranges(first ? tables.XID_START : tables.XID_CONTINUE, c);
    }
    if (!ok) return false;
    first = false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Set-up and the deferred loop.

void ScopeChecker::start(const tw::parse::Module& module, const SourceFile& file,
                         std::string_view path, uint8_t version_index) {
  source = &file;
  this->module = &module;
  version = version_index;
  builtins = &builtin_names(version_index);

  Scan scan;
  for (const Stmt* s : module.body) scan.visit_stmt(*s);
  module_reads = std::move(scan.reads);

  for (const Stmt* s : module.body) {
    if (s->kind != StmtKind::ImportFrom || s->import_from.module.as_str() != "__future__") continue;
    for (const auto& a : s->import_from.names)
      if (a.name.as_str() == "annotations") future_annotations = true;
  }
  is_package_init = compat_scope::is_package_init(path);
  package_dir = compat_scope::package_dir(path);

  scopes.emplace_back();
  scope_stack = {0};

  for (const auto& [name, loc, declared_at] : scan.globals) {
    auto [from, fresh] = declared_from.try_emplace(name, declared_at);
    if (!fresh) from->second = std::min(from->second, declared_at);
    if (scopes[0].names.count(name)) continue;
    Binding b;
    b.kind = BindingKind::GlobalDeclaration;
    b.location = ReportLocation::at(loc);
    b.name = name;
    b.used = true;
    bindings.push_back(std::move(b));
    scopes[0].names[name] = bindings.size() - 1;
    global_placeholders.emplace(bindings.back().name, bindings.size() - 1);
  }
}

void ScopeChecker::restore_placeholder(std::string_view name, size_t index) {
  // A bare annotation (`x: int`) binds nothing: the placeholder goes over it.
  auto [it, fresh] = scopes[0].names.try_emplace(name, index);
  if (!fresh && bindings[it->second].kind == BindingKind::Annotation) it->second = index;
}

void ScopeChecker::restore_placeholders() {
  module_walked = true;
  for (const auto& [name, index] : global_placeholders) restore_placeholder(name, index);
  // Every placeholder is back; the bodies walked from now on unbind no
  // name of the module for good (a `del` of a global leaves it, a handler's
  // end gives back what it replaced), so a `def` in them looks no further.
  module_unbound = false;
}

void ScopeChecker::schedule(Work w) {
  deferred.push_back(
      Deferred{std::move(w), scope_stack, branch, position_base, match_cases, conditional_depth, else_arms,
               ruff_block});
}

void ScopeChecker::run_deferred() {
  while (!deferred.empty()) {
    Deferred item = std::move(deferred.front());
    deferred.pop_front();
    std::vector<size_t> saved_stack = std::exchange(scope_stack, std::move(item.scope_stack));
    Branch saved_branch = std::exchange(branch, std::move(item.branch));
    std::optional<PositionBase> saved_base = std::exchange(position_base, item.position_base);
    uint32_t saved_cases = std::exchange(match_cases, item.match_cases);
    const void* saved_block = std::exchange(ruff_block, item.ruff_block);
    uint32_t saved_handlers = std::exchange(handler_arms, 0);
    uint32_t saved_conditionals = std::exchange(conditional_depth, item.conditional_depth);
    uint32_t saved_elses = std::exchange(else_arms, item.else_arms);
    TypeMode saved_mode = type_mode;
    const TypeMode saved_values = std::exchange(value_mode, TypeMode::None);
    const bool saved_ruff = std::exchange(only_ruff, false);

    if (auto* f = std::get_if<work::Function>(&item.work)) {
      run_function(*f);
    } else if (auto* a = std::get_if<work::Annotation>(&item.work)) {
      in_postponed_annotation = true;
      in_local_annotation = a->local;
      read_type(*a->expr, TypeMode::Annotation);
      in_postponed_annotation = false;
      in_local_annotation = false;
    } else if (auto* x = std::get_if<work::Expression>(&item.work)) {
      // A type of 3.12's type syntax, which pyflakes cannot read.
      only_ruff = x->mode != TypeMode::None;
      in_lazy_value = only_ruff && version >= 2;
      if (x->mode == TypeMode::None)
        expression_node(*x->expr);
      else
        read_type(*x->expr, x->mode);
      in_lazy_value = false;
    } else if (auto* s = std::get_if<work::StringAnnotation>(&item.work)) {
      position_base = s->base;
      type_mode = s->mode;
      parsed_type_expression(s->parsed->expr());
    }

    scope_stack = std::move(saved_stack);
    branch = std::move(saved_branch);
    position_base = saved_base;
    match_cases = saved_cases;
    ruff_block = saved_block;
    handler_arms = saved_handlers;
    conditional_depth = saved_conditionals;
    else_arms = saved_elses;
    type_mode = saved_mode;
    value_mode = saved_values;
    only_ruff = saved_ruff;
  }
}

// ---------------------------------------------------------------------------
// Bindings and reads.

size_t ScopeChecker::push_binding(Binding b) {
  bindings.push_back(std::move(b));
  return bindings.size() - 1;
}

size_t ScopeChecker::open_scope(ScopeKind kind) {
  scopes.emplace_back();
  scopes.back().kind = kind;
  scope_stack.push_back(scopes.size() - 1);
  return scopes.size() - 1;
}

std::optional<size_t> ScopeChecker::variable_owner(std::string_view name, size_t end,
                                                   bool class_cell) const {
  for (size_t k = std::min(end, scope_stack.size()); k-- > 0;) {
    const Scope& s = scopes[scope_stack[k]];
    if (s.kind == ScopeKind::Function && (s.assigned.count(name) || s.handler_names.count(name)))
      return scope_stack[k];
    if (class_cell && s.kind == ScopeKind::Class && name == "__class__") return scope_stack[k];
  }
  return std::nullopt;
}

void ScopeChecker::note_unbound_read(std::string_view name) {
  if (auto owner = variable_owner(name, scope_stack.size(), false))
    unbound_reads.push_back(UnboundRead{findings.size() - 1, *owner, name});
}

Scope& ScopeChecker::innermost() {
  check_invariant(!scope_stack.empty(), "scope stack is empty");
  return scopes[scope_stack.back()];
}

bool ScopeChecker::is_submodule_import(const Binding& b) const {
  // `import os.path as os` binds the submodule itself to the name, as any
  // aliased import binds its module: a plain import of `os.path`.
  if (b.from_import || b.has_alias) return false;
  return b.full_name.find('.') != std::string::npos && before_dot(b.full_name) == b.name;
}

bool ScopeChecker::is_submodule_pair(const Binding& p, const Binding& b) const {
  if (p.kind != BindingKind::Import || b.kind != BindingKind::Import) return false;
  // `from time import time` binds an attribute of `time`, not the package:
  // after `import time` it is a real redefinition, never a submodule pair.
  if (p.from_import || b.from_import) return false;
  // Nor does an aliased one: `import xml` then `import xml.dom as xml`
  // rebinds `xml` to another module.
  if (p.has_alias || b.has_alias) return false;
  if (p.full_name == b.full_name) return false;
  if (p.full_name.find('.') == std::string::npos && b.full_name.find('.') == std::string::npos)
    return false;
  std::string_view root = before_dot(p.full_name);
  return root == before_dot(b.full_name) && root == b.name;
}

size_t ScopeChecker::binding_scope(std::string_view name) {
  const Scope& cur = innermost();
  if (auto it = cur.nonlocals.find(name); it != cur.nonlocals.end()) return it->second;
  if (cur.globals.count(name) && !module_binds(name)) return 0;
  return scope_stack.back();
}

std::optional<size_t> ScopeChecker::module_binding(std::string_view name) const {
  auto it = scopes[0].names.find(name);
  if (it == scopes[0].names.end()) return std::nullopt;
  const BindingKind kind = bindings[it->second].kind;
  if (kind == BindingKind::GlobalDeclaration || kind == BindingKind::Annotation) return std::nullopt;
  return it->second;
}

namespace {

// Two imports of which one imports a submodule (`import os.path`) redefine
// each other only when they import the same thing: `import os` then
// `import os.path` binds the package twice, and `from collections import
// os` over `import os.path` takes the name without discarding a module
// import the peers would call unused.
bool distinct_imports(const ScopeChecker& c, const Binding& p, const Binding& b) {
  return p.kind == BindingKind::Import && b.kind == BindingKind::Import &&
         (c.is_submodule_import(p) || c.is_submodule_import(b)) && p.full_name != b.full_name;
}

// The redefinitions that ruff reports and pyflakes does not: a def or class
// over an assignment (pyflakes compares only with definitions and imports),
// and an import, def or class standing directly in a `for` loop's body over
// an import (pyflakes takes that for the loop shadowing the import, F402).
// These are compared as ruff compares them, only within one `with` body or
// `finally` block; the others as pyflakes does, across such blocks.
bool only_ruff_redefines(const Binding& p, const Binding& b, bool b_in_for_body) {
  return p.kind == BindingKind::Assignment ||
         (p.kind == BindingKind::Import && b_in_for_body &&
          (b.kind == BindingKind::Import || b.kind == BindingKind::FunctionDefinition ||
           b.kind == BindingKind::ClassDefinition));
}

}  // namespace

bool ScopeChecker::redefines(const Binding& p, const Binding& b) const {
  switch (p.kind) {
    case BindingKind::Import:
    case BindingKind::FunctionDefinition:
    case BindingKind::ClassDefinition:
      break;
    case BindingKind::Assignment:
      // A def or class over an unused assignment, but not over a `with`
      // target, which both peers leave alone.
      if (p.with_target ||
          (b.kind != BindingKind::FunctionDefinition && b.kind != BindingKind::ClassDefinition))
        return false;
      break;
    default:
      return false;
  }
  // A private name (`_x`) may be redefined freely, but not over an import:
  // both peers report `import _x` twice.
  return (p.kind == BindingKind::Import || !is_private_name(b.name)) && !p.handler_shadowed &&
         !(p.in_type_checking && !b.in_type_checking) && !p.overload && !b.property_like &&
         !distinct_imports(*this, p, b);
}

void ScopeChecker::add_binding(size_t index) {
  check_invariant(index < bindings.size(), "binding index out of range");
  innermost();  // checks that a scope is open
  const size_t cur_index = scope_stack.back();
  Scope& cur = scopes[cur_index];
  std::string_view name = bindings[index].name;

  const size_t target = binding_scope(name);
  // A binding under a `global` or `nonlocal` declaration is the declared
  // variable's, never a redefinition of it. A `global` name that the module
  // binds itself keeps the module's binding for every other scope; the
  // rebinding is this scope's own (see binding_scope) and counts as used.
  // The name of an `except` clause never does: the handler's end unbinds
  // it, so it is unused unless the handler itself reads it, whatever the
  // declaration and whatever reads the variable elsewhere.
  const bool redirected = target != cur_index || cur.globals.count(name) > 0;
  // The declared variable is bound again: a del of it here deletes it anew.
  if (redirected && !cur.deleted_declared.empty()) cur.deleted_declared.erase(name);
  if (redirected) {
    Binding& b = bindings[index];
    b.used = b.kind != BindingKind::ExceptName &&
             (target == cur_index || cur.nonlocals.count(name) > 0 || module_reads.count(name) > 0 ||
              b.kind == BindingKind::Import);
  }
  {
    Binding& b = bindings[index];
    b.branch = branch;
    b.scope = target;
    b.in_type_checking = in_type_checking;
    b.ruff_block = ruff_block;
    b.loose = loose_arms > 0;
  }
  if (!early_reads.empty() && target == cur_index) report_early_reads(target, name, bindings[index].kind);
  Scope& t = scopes[target];
  // After a failed `del` of the name here, the binding replaces nothing of
  // an enclosing scope: the del stood between them.
  const bool after_failed_del = !t.deleted_unbound.empty() && t.deleted_unbound.erase(name) > 0;
  t.bindings.push_back(index);
  if (t.kind == ScopeKind::Class) t.assigned.try_emplace(name, 0);
  if (bindings[index].kind == BindingKind::Import) {
    PendingImports& pending = pending_imports[{target, name}];
    (is_submodule_import(bindings[index]) ? pending.submodules : pending.others).push_back(index);
  }

  auto existing = t.names.find(name);
  if (t.kind == ScopeKind::Class && bindings[index].kind != BindingKind::Annotation) {
    if (loose_arms == 0) {
      if (!t.may_lack.empty()) t.may_lack.erase(name);
    } else if (existing == t.names.end() || bindings[existing->second].kind == BindingKind::Annotation) {
      t.may_lack.insert(name);
    }
  }
  // A bare annotation leaves a `global` placeholder where it is: it binds
  // nothing, and a function declaring the name may assign it
  // (`_theme: int` above `def set_(t): global _theme; _theme = t`).
  if (existing != t.names.end() && bindings[index].kind == BindingKind::Annotation &&
      bindings[existing->second].kind == BindingKind::GlobalDeclaration)
    return;
  if (existing != t.names.end() && bindings[existing->second].kind != BindingKind::GlobalDeclaration) {
    size_t p_index = existing->second;
    const Binding& p = bindings[p_index];
    const Binding& b = bindings[index];
    if (b.kind == BindingKind::Annotation) return;
    bindings[index].previous = static_cast<uint32_t>(p_index);
    // An import whose name another binding takes is gone for good, unless
    // the newcomer imports a submodule beside it (`import os` then `import
    // os.path` keep one package alive through both). No later read reaches
    // it, not even through the package's other imports: after `import os`,
    // `import os` and `import os.path`, a read of `os` does not save the
    // first from F811, and after `import os.path` twice it leaves the first
    // neither used nor to F401. An `except` name gives the name back at the
    // handler's end.
    if (p.kind == BindingKind::Import && b.kind != BindingKind::ExceptName && !is_submodule_pair(p, b))
      bindings[p_index].superseded = true;
    if (is_submodule_pair(p, b)) {
      // The name was read before: so is the module it names now (and a
      // repeat of this import later is no redefinition of an unused one).
      if (p.used) bindings[index].used = true;
      t.names[name] = index;
      return;
    }
    if (!redirected && same_branch(b.branch, p.branch)) {
      // A binding that an `except ... as` stood over is gone for the peers:
      // nothing is compared with it any more.
      if (b.kind == BindingKind::LoopVariable && p.kind == BindingKind::Import) {
        if (!p.handler_shadowed)
          report("F402",
                 b.location,
                 cat({"Import `", name, "` from line ", std::to_string(p.line()),
                      " shadowed by loop variable."}),
                 0);
      } else if (!p.used && redefines(p, b) &&
                 (!(only_ruff_redefines(p, b, in_for_body) || walrus_in_comprehension) ||
                  p.ruff_block == b.ruff_block)) {
        redefinitions.emplace_back(p_index, index);
      }
    }
    // A binding that replaces a used one counts as used, except the name of
    // an `except` clause: it is a new variable that the handler's end
    // deletes, and one never read in the handler is unused whatever came
    // before it.
    if (bindings[p_index].used && bindings[index].kind != BindingKind::ExceptName)
      bindings[index].used = true;
    t.names[name] = index;
    return;
  }

  // A binding of a nested scope over an import of an enclosing one: F402
  // for a loop variable (a class body's loops included), F811 at the end
  // when the import stays unused, also for a comprehension's target and an
  // `except` name. Branches are not compared here, as pyflakes does not,
  // but for the redefinitions only ruff reports, compared as ruff compares
  // them: only on one branch path, within one `with` body or `finally`
  // block.
  const Binding& b = bindings[index];
  const bool nested = cur.kind == ScopeKind::Function || cur.kind == ScopeKind::Comprehension ||
                      (cur.kind == ScopeKind::Class && b.kind == BindingKind::LoopVariable);
  if (!redirected && nested && !after_failed_del) {
    if (auto j = shadowed_binding(name); j && bindings[*j].kind == BindingKind::Import &&
                                         !bindings[*j].handler_shadowed && !class_binds_between(name, *j)) {
      const Binding& jb = bindings[*j];
      if (b.kind == BindingKind::LoopVariable) {
        report("F402",
               b.location,
               cat({"Import `", name, "` from line ", std::to_string(jb.line()),
                    " shadowed by loop variable."}),
               0);
      } else if (b.kind != BindingKind::Annotation && !distinct_imports(*this, jb, b) &&
                 !is_submodule_pair(jb, b) && !jb.in_type_checking &&
                 (!only_ruff_redefines(jb, b, in_for_body) ||
                  (jb.ruff_block == b.ruff_block && same_branch(jb.branch, b.branch)))) {
        redefinitions.emplace_back(*j, index);
      }
    }
  }
  scopes[target].names[name] = index;
}

bool ScopeChecker::class_binds_between(std::string_view name, size_t shadowed) const {
  const size_t owner = bindings[shadowed].scope;
  for (size_t k = scope_stack.size() - 1; k-- > 0 && scope_stack[k] != owner;) {
    const Scope& s = scopes[scope_stack[k]];
    if (s.kind == ScopeKind::Class && s.names.count(name)) return true;
  }
  return false;
}

bool ScopeChecker::class_visible(size_t k) const {
  // A class body is seen from itself, and from the type-parameter scope of
  // a generic method, class or alias defined directly in it (CPython's
  // annotation scopes read the class namespace); never from functions.
  size_t n = scope_stack.size();
  return k + 1 == n || (k + 2 == n && scopes[scope_stack[k + 1]].kind == ScopeKind::TypeParameters);
}

namespace {

bool declares_global(const Scope& s, std::string_view name) {
  return !s.globals.empty() && s.globals.count(name) > 0;
}

}  // namespace

// A scope that declares `name` global reads it from the module: the
// functions around it are passed over, whatever they bind (`e = 1` in an
// outer function is not what `global e` in an inner one reads). For what a
// new binding shadows, both peers stop at the declaration itself: behind it
// lies no import to redefine, and what an `except` name gives back at the
// handler's end is the declared variable, not the module's binding.
std::optional<size_t> ScopeChecker::lookup(std::string_view name, Lookup how) const {
  for (size_t k = scope_stack.size(); k-- > 0;) {
    const Scope& s = scopes[scope_stack[k]];
    if (s.kind == ScopeKind::Class && !class_visible(k)) continue;
    auto it = s.names.find(name);
    if (it != s.names.end() &&
        (how != Lookup::PastAnnotations || bindings[it->second].kind != BindingKind::Annotation))
      return it->second;
    if (it == s.names.end() && !s.deleted_unbound.empty() && s.deleted_unbound.count(name)) return std::nullopt;
    if (k > 0 && declares_global(s, name)) {
      if (how == Lookup::Shadowed) {
        auto g = global_placeholders.find(name);
        return g == global_placeholders.end() ? std::nullopt : std::optional<size_t>(g->second);
      }
      k = 1;  // the module's scope is next
    }
  }
  return std::nullopt;
}

bool ScopeChecker::binding_in_force(std::string_view name, uint64_t at) {
  auto order = [this](size_t i) {
    const ReportLocation& l = bindings[i].location;
    return source_order(Loc{l.line, l.col, 0, 0});
  };
  for (size_t k = scope_stack.size(); k-- > 1;) {
    const Scope& s = scopes[scope_stack[k]];
    if (s.kind == ScopeKind::Class && !class_visible(k)) continue;
    if (declares_global(s, name)) return false;
    auto it = s.names.find(name);
    if (it == s.names.end()) continue;
    if (s.kind != ScopeKind::Function && s.kind != ScopeKind::Class) {
      mark_used(it->second);
      return true;
    }
    if (order(it->second) <= at) {
      mark_used(it->second);
      return true;
    }
    // Rebound after the annotation: the binding it saw is an earlier one of
    // this scope, whose use the later bindings would have inherited.
    for (auto i = s.bindings.rbegin(); i != s.bindings.rend(); ++i) {
      if (bindings[*i].name != name || order(*i) > at) continue;
      mark_used(*i);
      if (bindings[it->second].kind != BindingKind::ExceptName) mark_used(it->second);
      return true;
    }
  }
  return false;
}

ScopeChecker::LazyRead ScopeChecker::lazy_annotation_read(std::string_view name) {
  for (size_t k = scope_stack.size(); k-- > 1;) {
    const Scope& s = scopes[scope_stack[k]];
    if (s.kind == ScopeKind::Class && !class_visible(k)) continue;
    if (declares_global(s, name)) return LazyRead::Elsewhere;
    auto it = s.names.find(name);
    // A bare annotation binds nothing: a function's variable holds no
    // value, a class's namespace lacks the name. The annotation counts as
    // read, as both peers take it.
    const bool bare = it != s.names.end() && bindings[it->second].kind == BindingKind::Annotation;
    if (it != s.names.end() && !bare) {
      mark_lazily_read(it->second);
      if (s.kind == ScopeKind::Class && !s.may_lack.empty() && s.may_lack.count(name)) return LazyRead::Maybe;
      return LazyRead::Found;
    }
    if (bare) mark_used(it->second);
    // A name the class binds anywhere in its body (even one it deleted, or
    // only annotated) is the class's: its namespace is looked up, then the
    // module's, never the functions around it.
    if (s.kind == ScopeKind::Class && s.assigned.count(name)) return LazyRead::Global;
    if (bare) return LazyRead::Unbound;
    // A variable of this function that it no longer holds (a nested
    // function's `nonlocal` may still assign it).
    if (s.kind == ScopeKind::Function && (s.assigned.count(name) || s.handler_names.count(name)) &&
        !s.inner_nonlocals.count(name))
      return LazyRead::Unbound;
  }
  return LazyRead::Elsewhere;
}

void ScopeChecker::mark_lazily_read(size_t index) {
  while (!bindings[index].lazily_read) {
    Binding& b = bindings[index];
    b.lazily_read = true;
    mark_used(index);
    if (!b.loose || b.previous == Binding::NONE) return;
    index = b.previous;
  }
}

ReportLocation ScopeChecker::read_location(const Loc& loc) const {
  if (!position_base) return ReportLocation::at(loc);
  // A read inside a string annotation stays on the line where the string
  // starts, where its `noqa` comment stands in the peers' reading too, but
  // where only ruff reads the string (see PositionBase).
  const PositionBase& b = *position_base;
  if (!b.exact) return ReportLocation::position(b.line, b.col);
  if (loc.line == 1) return ReportLocation::position(b.line, b.col + loc.col);
  if (b.own_lines) return ReportLocation::position(b.line + loc.line - 1, loc.col);
  return ReportLocation::position(b.outer_line, b.outer_col);
}

uint64_t ScopeChecker::read_order(const Loc& loc) const {
  if (!position_base) return source_order(loc);
  // A name inside a string annotation stands where its findings point.
  ReportLocation at = read_location(loc);
  return source_order(Loc{at.line, at.col, 0, 0});
}

void ScopeChecker::handle_load(std::string_view name, const Loc& loc) {
  Scope& cur = innermost();
  if (name == "locals") cur.uses_locals = true;

  // A postponed annotation in a function or class body is read as ruff
  // reads it, from the module first (its bindings, then the builtins), as
  // typing.get_type_hints evaluates the string that `from __future__
  // import annotations` makes of it with the module's globals; a name the
  // module does not bind is looked up in the scopes around it. So a local
  // of the name bound after the annotation is not what it reads, and
  // pyflakes, which reads it where it stands, agrees wherever nothing of
  // the name is bound around it by then. 3.14's lazy annotations are no
  // strings but closures over the scope that owns the name, which read
  // its last binding (see lazy_annotation_read); so are the values of the
  // type syntax. A generic definition's annotations stand in its type
  // parameters' scope, which 3.14 reads as the one around it, and a
  // comprehension in an annotation is part of its evaluation.
  const bool lazy = reads_lazily();
  size_t stands_in = scope_stack.size() - 1;
  while (lazy && stands_in > 0 && scopes[scope_stack[stands_in]].kind == ScopeKind::Comprehension) --stands_in;
  if (lazy && stands_in > 0) {
    const LazyRead read = lazy_annotation_read(name);
    if (read == LazyRead::Found) return;
    if (read == LazyRead::Unbound) {
      report_undefined(name, loc, true);
      return;
    }
    if (auto b = module_binding(name)) {
      mark_lazily_read(*b);
      return;
    }
    if (read == LazyRead::Maybe || is_builtin(name)) return;
    if (read == LazyRead::Global) {
      // Nothing of the module's own: a function declaring the name global
      // may still bind it there, if any binds it at all.
      if (!scopes[0].names.count(name) || !global_ever_bound(name)) report_undefined(name, loc, false);
      return;
    }
  } else if (in_postponed_annotation &&
             (cur.kind == ScopeKind::Function || cur.kind == ScopeKind::Class ||
              (cur.kind == ScopeKind::TypeParameters && !future_annotations))) {
    if (!future_annotations && in_local_annotation && binding_in_force(name, read_order(loc))) return;
    if (auto b = module_binding(name)) {
      mark_used(*b);
      return;
    }
    if (is_builtin(name)) return;
  }

  // A builtin shadowed by a later assignment in the same function is as
  // unbound here as a shadowed module name (`kind = type(d)` before
  // `type = ...` raises UnboundLocalError).
  // The enclosing binding the read would have reached still counts as read
  // (`print(sys.argv)` before a local `import sys` leaves the module's
  // `import sys` used, and the local one no redefinition of an unused one).
  auto assigned = cur.kind == ScopeKind::Function ? cur.assigned.find(name) : cur.assigned.end();
  const uint64_t last = assigned == cur.assigned.end() ? 0 : assigned->second & ~Scope::UNBOUND_HERE;
  const bool binding_follows =
      last != 0 && (!(assigned->second & Scope::UNBOUND_HERE) || read_order(loc) <= last);
  if (binding_follows && !cur.names.count(name) && !cur.globals.count(name) && !cur.nonlocals.count(name)) {
    std::optional<size_t> outer = find_binding(name);
    if (outer || is_builtin(name)) {
      if (outer) mark_used(*outer);
      const size_t reached = outer ? *outer : NO_BINDING;
      auto [it, fresh] = early_reads.try_emplace({scope_stack.back(), name});
      EarlyReads& early = it->second;
      if (fresh) early.first = read_location(loc);
      early.last = read_location(loc);
      early.reached = reached;
      early.last_from_function = true;
      return;
    }
  }
  // A bare annotation binds nothing at run time: the read reaches the
  // binding of an enclosing scope (`sleep: object` in a class body, then a
  // default `sleep=sleep` reads the module's import), and with none the name
  // is undefined (`limit: int`, then `v < limit` in a function raises
  // NameError). Only an annotation that is never evaluated (a string, one
  // that the future import makes a string, a local variable's) takes the
  // annotated name as bound: a lazy one, evaluated when it is asked for,
  // does not.
  bool annotated = false;
  std::optional<size_t> found = find_binding(name);
  if (found && bindings[*found].kind == BindingKind::GlobalDeclaration &&
      ((!module_walked && !declared_yet(name, *found, loc)) || (lazy && !global_ever_bound(name))))
    found.reset();
  if (auto b = found) {
    if (lazy)
      mark_lazily_read(*b);
    else
      mark_used(*b);
    if (!early_reads.empty() && cur.kind != ScopeKind::Function) note_inner_read(name, *b);
    if (bindings[*b].kind != BindingKind::Annotation || position_base || (in_postponed_annotation && !lazy))
      return;
    if (auto outer = find_binding_past_annotations(name)) {
      mark_used(*outer);
      return;
    }
    // A `global` statement of an open function binds the name there.
    for (size_t s : scope_stack)
      if (scopes[s].globals.count(name)) return;
    annotated = true;
  }
  if (is_builtin(name)) {
    if (!early_reads.empty() && cur.kind != ScopeKind::Function) note_inner_read(name, NO_BINDING);
    return;
  }
  // A package's `__init__.py` runs with `__path__` set; no other module has it.
  if (name == "__path__" && is_package_init) return;
  if (cur.kind == ScopeKind::Class && (name == "__qualname__" || name == "__module__")) return;
  if (name == "__class__") {
    for (size_t k = 0; k + 1 < scope_stack.size(); ++k)
      if (scopes[scope_stack[k]].kind == ScopeKind::Class) return;
  }
  report_undefined(name, loc, annotated);
}

void ScopeChecker::report_undefined(std::string_view name, const Loc& loc, bool annotated) {
  // A scope that only annotates the name hides its star imports from the
  // read, as in both peers: the name is undefined, not maybe imported.
  auto annotates = [&](const Scope& s) {
    auto it = s.names.find(name);
    return it != s.names.end() && bindings[it->second].kind == BindingKind::Annotation;
  };
  for (size_t s : scope_stack) {
    if (scopes[s].star_imports > 0 && !(annotated && annotates(scopes[s]))) {
      report("F405", read_location(loc),
             cat({"`", name, "` may be undefined, or defined from star imports."}), 0);
      note_unbound_read(name);
      return;
    }
  }
  for (bool guard : name_error_guards)
    if (guard) return;
  report("F821", read_location(loc), cat({"Undefined name `", name, "`."}), 0);
  note_unbound_read(name);
}

bool ScopeChecker::declared_yet(std::string_view name, size_t placeholder, const Loc& loc) const {
  // Only a star import makes the difference: without one, pyflakes
  // withdraws an undefined name once a `global` of it is walked, and the
  // read is no finding of either peer.
  bool starred = false;
  for (size_t s : scope_stack) starred = starred || scopes[s].star_imports > 0;
  if (!starred) return true;
  auto g = global_placeholders.find(name);
  if (g == global_placeholders.end() || g->second != placeholder) return true;
  auto from = declared_from.find(name);
  return from != declared_from.end() && from->second < read_order(loc);
}

void ScopeChecker::note_inner_read(std::string_view name, size_t reached) {
  for (size_t k = scope_stack.size(); k-- > 0;) {
    if (scopes[scope_stack[k]].kind != ScopeKind::Function) continue;
    auto it = early_reads.find(std::pair<size_t, std::string_view>{scope_stack[k], name});
    if (it != early_reads.end() && it->second.reached == reached) it->second.last_from_function = false;
    return;
  }
}

void ScopeChecker::report_early_reads(size_t s, std::string_view name, BindingKind kind) {
  auto it = early_reads.find(std::pair<size_t, std::string_view>{s, name});
  if (it == early_reads.end()) return;
  const EarlyReads early = it->second;
  early_reads.erase(it);
  const bool statement = kind == BindingKind::Import || kind == BindingKind::FutureImport ||
                         kind == BindingKind::FunctionDefinition || kind == BindingKind::ClassDefinition;
  if (!statement && !early.last_from_function) return;
  report_early_read(name, statement ? early.first : early.last);
}

void ScopeChecker::report_early_read(std::string_view name, const ReportLocation& at) {
  report("F823", at, cat({"Local variable `", name, "` referenced before assignment."}), 0);
}

void ScopeChecker::mark_used(size_t index) {
  check_invariant(index < bindings.size(), "binding index out of range");
  Binding& b = bindings[index];
  b.used = true;
  if (b.kind != BindingKind::Import) return;
  // Reading `os` uses every `import os.path` of its scope, and reading
  // through `import os.path` uses every import of `os` there too; an import
  // that a later binding superseded stays as it is. `used` never goes
  // back to false, nor `superseded`, so a drained list stays drained.
  auto it = pending_imports.find(std::pair<size_t, std::string_view>{b.scope, b.name});
  if (it == pending_imports.end()) return;
  auto drain = [this](std::vector<size_t>& list) {
    for (size_t other : list)
      if (!bindings[other].superseded) bindings[other].used = true;
    list.clear();
  };
  drain(it->second.submodules);
  if (is_submodule_import(b)) drain(it->second.others);
}

// ---------------------------------------------------------------------------
// Positions of findings.

namespace {

// The byte offset of (line, col) moved back onto a character boundary: names
// inside string annotations are placed by arithmetic on the string's column,
// which can land inside a multi-byte character.
uint32_t boundary_col(const SourceFile& src, uint32_t line, uint32_t col) {
  size_t start = line == 0 ? 0
                 : line - 1 < src.line_starts.size() ? src.line_starts[line - 1]
                                                     : src.text.size();
  size_t offset = std::min(start + static_cast<size_t>(col), src.text.size());
  while (offset > start && offset < src.text.size() &&
         (static_cast<unsigned char>(src.text[offset]) & 0xC0) == 0x80)
    --offset;
  return static_cast<uint32_t>(offset - start);
}

// The first whole-word `name` at or after (line, col), up to `end_line`;
// (line, col) itself when there is none.
RowPosition identifier_at(const SourceFile& src, uint32_t line, uint32_t col, uint32_t end_line,
                          std::string_view name) {
  RowPosition start = src.position(line, boundary_col(src, line, col));
  std::vector<char32_t> want = code_points(name);
  if (want.empty()) return start;
  for (size_t l = start.first; l <= end_line && l <= src.lines.size(); ++l) {
    std::vector<char32_t> chars = code_points(src.lines[l - 1]);
    size_t from = l == start.first ? start.second - 1 : 0;
    for (size_t i = from; i + want.size() <= chars.size(); ++i) {
      if (!std::equal(want.begin(), want.end(), chars.begin() + i)) continue;
      if (i > 0 && is_word_char(chars[i - 1])) continue;
      size_t after = i + want.size();
      if (after < chars.size() && is_word_char(chars[after])) continue;
      return {l, i + 1};
    }
  }
  return start;
}

// The alias name after an `as` on the alias's own line, for imports written
// `import a.b as c` or `from m import (x as\n y)`. The line is read from the
// alias on, one character at a time, so that a line of many aliases costs
// each of them only the way to its own name.
RowPosition after_as(const SourceFile& src, uint32_t line, uint32_t col, std::string_view name) {
  RowPosition pos = src.position(line, col);
  if (name.empty() || pos.first == 0 || pos.first > src.lines.size()) return pos;
  const std::string_view text = src.lines[pos.first - 1];
  // The byte that position() counted the column to, within its line.
  const size_t index = line == 0 ? 0 : line - 1;
  const size_t start = index < src.line_starts.size() ? src.line_starts[index] : src.text.size();
  const size_t offset = std::min<size_t>(start + col, src.text.size());
  const size_t line_start = src.line_starts[pos.first - 1];
  size_t i = offset > line_start ? offset - line_start : 0;
  size_t chars = pos.second - 1;  // characters of the line before byte i
  auto char_before = [&](size_t at) {
    size_t j = at - 1;
    while (j > 0 && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) --j;
    return decode_at(text, j);
  };
  for (; i < text.size(); decode_at(text, i), ++chars) {
    // Names and the text are valid UTF-8: equal code points are equal bytes.
    if (text[i] != 'a' || i + 1 >= text.size() || text[i + 1] != 's') continue;
    if (i > 0 && is_word_char(char_before(i))) continue;
    size_t k = i + 2;
    size_t at = chars + 2;
    bool blank = false;
    while (k < text.size()) {
      size_t next = k;
      if (!is_unicode_white_space(decode_at(text, next))) break;
      k = next;
      ++at;
      blank = true;
    }
    if (!blank || text.substr(k, name.size()) != name) continue;
    size_t after = k + name.size();
    if (after < text.size() && is_word_char(decode_at(text, after))) continue;
    return {pos.first, at + 1};
  }
  return pos;
}

}  // namespace

void ScopeChecker::report(const char* code, const ReportLocation& loc, std::string message,
                          uint32_t extra_noqa_line) {
  const SourceFile& src = *source;
  RowPosition pos;
  switch (loc.kind) {
    case ReportLocation::Kind::Position:
      pos = src.position(loc.line, boundary_col(src, loc.line, loc.col));
      break;
    case ReportLocation::Kind::DefinitionName:
      pos = src.definition_name(loc.line, loc.col, loc.name);
      break;
    case ReportLocation::Kind::Identifier:
      pos = identifier_at(src, loc.line, loc.col, loc.end_line, loc.name);
      break;
    case ReportLocation::Kind::AfterAs:
      pos = after_as(src, loc.line, loc.col, loc.name);
      break;
  }
  add_finding(findings, code, pos, std::move(message)).extra_noqa_line = extra_noqa_line;
}

// ---------------------------------------------------------------------------
// Entry.

std::vector<CompatFinding> check_module(const tw::parse::Module& module, const SourceFile& source,
                                        std::string_view path, uint8_t version,
                                        const tw::parse::SymbolTable* symbols, TypeStrings* type_strings) {
  ScopeChecker c;
  if (symbols) {
    // The checker opens a scope per block of the table (plus the module's),
    // and binds each name of a block at least once; more bindings than that
    // (rebinding) grow the array as usual.
    size_t names = 0;
    for (const tw::parse::Table& t : symbols->tables) names += t.symbol_names.size();
    c.scopes.reserve(symbols->tables.size() + 1);
    c.bindings.reserve(names);
  }
  c.start(module, source, path, version);
  c.statements(module.body);
  c.restore_placeholders();
  c.run_deferred();
  // Early reads whose binding the walk never met (one the text places
  // after them that is no statement of the function's own, or reads made
  // after the body was walked): each at its first read.
  for (const auto& [key, early] : c.early_reads)
    c.report_early_read(key.second, early.first);
  c.early_reads.clear();
  c.final_reports();
  if (type_strings) *type_strings = std::move(c.type_strings);
  return std::move(c.findings);
}

std::vector<CompatFinding> check_module(const tw::parse::Module& module, const SourceFile& source,
                                        std::string_view path) {
  return check_module(module, source, path, tw::lex::configured_version());
}

}  // namespace tw::engine::compat_scope
