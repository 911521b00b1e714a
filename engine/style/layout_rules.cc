// Line length is measured on the raw lines: comments, strings and lines with
// a noqa comment count like any other (suppression happens in the report
// gate). A line is counted character by character only when its byte length
// already exceeds the limit, so the common short line costs one comparison.
//
// Constant placement walks the top-level statements once with a "code seen"
// flag: imports, docstrings, type aliases, TYPE_CHECKING blocks and
// assignments of constant-like names keep the prologue open; the first other
// statement closes it, and every constant assigned after that is reported.
#include "engine/style/layout_rules.h"

#include <string>
#include <utility>

#include "engine/base/facts.h"
#include "engine/base/walk.h"
#include "engine/style/case_map.h"
#include "engine/style/name_shapes.h"

namespace tw::engine::rules {

namespace {

using parse::Expr;
using parse::ExprKind;
using parse::Stmt;
using parse::StmtKind;

// The first target of an Assign or AnnAssign; null for any other statement.
const Expr* first_target(const Stmt& stmt) {
  if (stmt.kind == StmtKind::Assign && !stmt.assign.targets.empty()) return stmt.assign.targets[0];
  if (stmt.kind == StmtKind::AnnAssign) return stmt.ann_assign.target;
  return nullptr;
}

bool is_upper_name(std::string_view name) { return UPPER_CASE.is_match(name); }

// Part of the prologue before any code: the name is a constant, a dunder, a
// type alias or spelled like a constant.
bool is_prologue_name(const Context& context, std::string_view name) {
  return context.constants.contains(name) || is_dunder(name) ||
         context.type_aliases.contains(name) || is_upper_name(name);
}

bool keeps_prologue(const Context& context, const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::Import:
    case StmtKind::ImportFrom:
    case StmtKind::TypeAlias:
      return true;
    case StmtKind::Expr:
      return stmt.expr.value->kind == ExprKind::Constant;
    default:
      break;
  }
  if (is_type_checking_block(stmt)) return true;
  std::vector<std::string_view> names = assigned_names(stmt);
  if (names.empty()) return false;
  for (std::string_view name : names)
    if (!is_prologue_name(context, name)) return false;
  return true;
}

bool all_structure(parse::Span<Stmt*> body) {
  for (const Stmt* s : body)
    if (!is_structure_statement(*s)) return false;
  return true;
}

bool is_constant_spelled_name(std::string_view name) {
  return is_upper_name(name) || is_dunder(name);
}

}  // namespace

std::vector<std::string_view> assigned_names(const Stmt& stmt) {
  std::vector<std::string_view> names;
  if (stmt.kind == StmtKind::Assign) {
    for (const Expr* t : stmt.assign.targets)
      if (t->kind == ExprKind::Name) names.push_back(t->name.id.as_str());
  } else if (stmt.kind == StmtKind::AnnAssign) {
    if (stmt.ann_assign.target->kind == ExprKind::Name)
      names.push_back(stmt.ann_assign.target->name.id.as_str());
  }
  return names;
}

bool has_call(const Expr& expr) {
  return walk::any_expr(expr, [](const Expr& e) { return e.kind == ExprKind::Call; });
}

bool is_structure_statement(const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
    case StmtKind::ClassDef:
    case StmtKind::TypeAlias:
    case StmtKind::Import:
    case StmtKind::ImportFrom:
    case StmtKind::Pass:
      return true;
    case StmtKind::Expr:
      return stmt.expr.value->kind == ExprKind::Constant;
    default:
      break;
  }
  if (is_main_block(stmt) || is_type_checking_block(stmt)) return true;
  switch (stmt.kind) {
    case StmtKind::Try: {
      // Nesting of try statements is bounded by the compiler's limit of
      // statically nested blocks, so this recursion is shallow.
      const auto& t = stmt.try_;
      if (!all_structure(t.body) || !all_structure(t.orelse) || !all_structure(t.finalbody))
        return false;
      for (const parse::ExceptHandler& h : t.handlers)
        if (!all_structure(h.body)) return false;
      return true;
    }
    case StmtKind::AnnAssign: {
      const Expr* target = stmt.ann_assign.target;
      if (target->kind == ExprKind::Name && is_constant_spelled_name(target->name.id.as_str()))
        return true;
      return stmt.ann_assign.value == nullptr || !has_call(*stmt.ann_assign.value);
    }
    case StmtKind::Assign: {
      bool all_constant_names = true;
      for (const Expr* t : stmt.assign.targets)
        if (t->kind != ExprKind::Name || !is_constant_spelled_name(t->name.id.as_str()))
          all_constant_names = false;
      return all_constant_names || !has_call(*stmt.assign.value);
    }
    default:
      return false;
  }
}

void check_line_length(Context& context) {
  if (!context.settings.is_enabled("TW101")) return;
  const uint64_t limit = context.settings.line_length;
  std::vector<std::pair<size_t, size_t>> long_lines;
  const auto& lines = context.source.lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() <= limit) continue;
    size_t count = char_count(lines[i]);
    if (count > limit) long_lines.emplace_back(i + 1, count);
  }
  for (const auto& [line, count] : long_lines) {
    std::string message = "Line has " + std::to_string(count) + " characters; limit is " +
                          std::to_string(limit) + ".";
    context.report("TW101", line, limit + 1, std::move(message));
  }
}

void check_constant_names(Context& context) {
  if (!context.settings.is_enabled("TW102")) return;
  for (const auto& [name, stmt] : context.constants) {
    if (is_upper_name(name)) continue;
    const Expr* target = first_target(*stmt);
    if (target == nullptr) continue;
    auto [line, column] = context.source.position(target->loc.line, target->loc.col);
    std::string message =
        "Constant '" + std::string(name) + "' should be UPPER_CASE ('" + case_map::to_upper(name) + "').";
    context.report("TW102", line, column, std::move(message));
  }
}

void check_constant_placement(Context& context) {
  if (!context.settings.is_enabled("TW103")) return;
  bool code_seen = false;
  struct Noted {
    size_t line, column;
    std::string_view name;
  };
  std::vector<Noted> noted;
  for (const Stmt* stmt : context.body) {
    if (!code_seen) {
      if (!keeps_prologue(context, *stmt)) code_seen = true;
      continue;
    }
    const Expr* target = first_target(*stmt);
    if (target == nullptr) continue;
    for (std::string_view name : assigned_names(*stmt)) {
      if (context.constants.contains(name) == 0 && !is_upper_name(name)) continue;
      auto [line, column] = context.source.position(target->loc.line, target->loc.col);
      noted.push_back({line, column, name});
    }
  }
  for (const Noted& n : noted)
    context.report("TW103", n.line, n.column,
                   "Constant '" + std::string(n.name) +
                       "' should be defined after the imports, before other code.");
}

void check_module_code(Context& context) {
  if (!context.settings.is_enabled("TW504")) return;
  for (const Stmt* stmt : context.body) {
    if (is_structure_statement(*stmt)) continue;
    auto [line, column] = context.source.position(stmt->loc.line, stmt->loc.col);
    context.report("TW504", line, column,
                   "Module runs code at import time; move it into functions called from the main "
                   "block.");
    return;
  }
}

}  // namespace tw::engine::rules
