// Binding counts: how often the module binds each name at module level, plus
// 2 for every `global` statement naming it anywhere. A name counts as a
// module constant only when its count is exactly 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "front/base/fast_hash.h"
#include "front/tree/ast.h"
#include "front/tree/visitor.h"

namespace tw::engine::bindings_count {

using Counts = parse::FastHashMap<std::string_view, uint64_t>;

// Adds `amount` to the count of `name`, inserting it with 0 first.
void add(Counts& counts, std::string_view name, uint64_t amount);

// Module-level bindings of one statement (definitions, imports, store-context
// names, walrus targets inside module-level comprehensions; lambdas skipped).
struct ModuleCounter : parse::Visitor<ModuleCounter> {
  Counts& counts;
  explicit ModuleCounter(Counts& c) : counts(c) {}
  void visit_stmt(const parse::Stmt& s);
  void visit_expr(const parse::Expr& e);
  void visit_excepthandler(const parse::ExceptHandler& h);
  void visit_arguments(const parse::Arguments&) {}
  void visit_pattern(const parse::Pattern& p);
};

// Walrus targets inside one module-level comprehension, at any depth.
struct WalrusCounter : parse::Visitor<WalrusCounter> {
  Counts& counts;
  explicit WalrusCounter(Counts& c) : counts(c) {}
  void visit_expr(const parse::Expr& e);
};

// 2 per name of every `global` statement, inside definitions and compound
// statements at any depth; expressions are not entered.
struct GlobalCounter : parse::Visitor<GlobalCounter> {
  Counts& counts;
  explicit GlobalCounter(Counts& c) : counts(c) {}
  void visit_stmt(const parse::Stmt& s);
};

// ModuleCounter then GlobalCounter over every top-level statement, into one map.
Counts count_module(parse::Span<parse::Stmt*> body);

}  // namespace tw::engine::bindings_count
