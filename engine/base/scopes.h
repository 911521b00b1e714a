// The module's bindings: every name bound in every lexical scope (module,
// class, function, lambda, comprehension), the earliest binding of each name
// per scope, sorted by position. The naming and suffix checks read them.
//
// One pass over the borrowed tree; names and values are borrowed from it, so
// the bindings live no longer than the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/source.h"
#include "front/base/fast_hash.h"
#include "front/tree/ast.h"
#include "front/tree/visitor.h"

namespace tw::engine::scopes {

enum class BindingKind : uint8_t { Function, Class, Parameter, Assignment, Import, ExceptName };
enum class ScopeKind : uint8_t { Module, Class, Function, Lambda, Comprehension };

struct Binding {
  std::string_view name;
  // Import bindings: the last dotted component of the alias's name; else "".
  std::string_view imported;
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based, in code points
  // The assigned value for a single bare-name assignment, an annotated
  // assignment with a value, or an assignment expression; null otherwise.
  const parse::Expr* value = nullptr;
  BindingKind kind = BindingKind::Assignment;
  ScopeKind scope = ScopeKind::Module;
};

struct Scope {
  std::optional<size_t> parent;                   // absent only for the module scope
  parse::FastHashSet<std::string_view> declared;  // global/nonlocal names of a function
  parse::FastHashMap<std::string_view, Binding> bindings;
  ScopeKind kind = ScopeKind::Module;
};

// The names a function body declares global or nonlocal, through its
// compound statements but not into nested definitions or expressions.
parse::FastHashSet<std::string_view> declared_names(parse::Span<parse::Stmt*> body);

struct BindingCollector : parse::Visitor<BindingCollector> {
  std::vector<Scope> scopes;  // index 0 the module scope; entries never removed
  const SourceFile& source;
  size_t current = 0;

  explicit BindingCollector(const SourceFile& source);

  // Every binding of the module, sorted (stably) by line, column, then name.
  static std::vector<Binding> collect(const SourceFile& source, parse::Span<parse::Stmt*> body);

  // Adds a binding to scope `scope` unless that scope declares the name;
  // keeps the earliest binding of each name.
  void record(size_t scope, Binding binding);
  // One Parameter binding per parameter, in the current scope.
  void record_parameters(const parse::Arguments& args);
  // The shared handling of Assign, AnnAssign and NamedExpr.
  void visit_assignment(parse::Span<parse::Expr*> targets, const parse::Expr* value,
                        const parse::Expr* annotation, bool is_named_expr);

  // Visitor hooks.
  void visit_stmt(const parse::Stmt& s);
  void visit_expr(const parse::Expr& e);
  void visit_excepthandler(const parse::ExceptHandler& h);
  void visit_pattern(const parse::Pattern& p);
};

}  // namespace tw::engine::scopes
