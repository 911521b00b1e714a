// The naming checks read bindings in their collected order (line, column,
// name), so their findings need no sorting of their own.
//
// The verb test: the first word of a name passes when it has a lower-case
// letter, no upper-case letter and its lower-case form is a listed verb.
// Every verb is a lower-case ASCII word, and no character outside the
// Uppercase property lower-cases into ASCII (the only characters that change
// under lower-casing without being Uppercase are title-case digraphs, whose
// lower forms are not ASCII), so the whole test is exact membership of the
// word itself: no case mapping is needed.
#include "engine/style/naming_rules.h"

#include <string>
#include <utility>

#include "engine/base/facts.h"
#include "engine/base/scopes.h"
#include "engine/base/settings.h"
#include "engine/style/name_shapes.h"

namespace tw::engine::rules {

namespace {

using scopes::Binding;
using scopes::BindingKind;
using scopes::ScopeKind;

// Appended bit by bit: g++ 12 warns falsely about `"'" + std::string`.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

bool only_underscores(std::string_view name) {
  for (char c : name)
    if (c != '_') return false;
  return true;
}

// The first word of a function name: leading underscores dropped, up to the
// next underscore.
std::string_view first_word(std::string_view name) {
  size_t start = name.find_first_not_of('_');
  if (start == std::string_view::npos) return {};
  std::string_view rest = name.substr(start);
  return rest.substr(0, rest.find('_'));
}

}  // namespace

bool is_verb_exempt(const parse::Stmt& stmt, bool is_method) {
  std::string_view name = stmt.function_def.name.as_str();
  if (is_dunder(name) || name == "main") return true;
  if (is_method && is_protocol_hook(name)) return true;
  for (const std::string& d : decorator_names(stmt.function_def.decorator_list)) {
    std::string_view s = d;
    if (s == "property" || s == "cached_property" || s == "functools.cached_property" ||
        s == "overload" || s == "typing.overload" || s.ends_with(".setter") ||
        s.ends_with(".getter") || s.ends_with(".deleter"))
      return true;
  }
  return false;
}

void check_short_names(Context& context) {
  if (!context.settings.is_enabled("TW201")) return;
  for (const Binding& b : context.bindings) {
    if (char_count(b.name) != 1 || b.name == "_") continue;
    if (b.kind == BindingKind::Import && char_count(b.imported) == 1) continue;
    context.report("TW201", b.line, b.column,
                   "Name " + quoted(b.name) + " is a single character; use a meaningful name.");
  }
}

void check_verb_names(Context& context) {
  if (!context.settings.is_enabled("TW202")) return;
  for (const FunctionFact& fact : context.functions) {
    const parse::Stmt& stmt = *fact.stmt;
    if (is_verb_exempt(stmt, fact.is_method)) continue;
    std::string_view name = stmt.function_def.name.as_str();
    if (VERBS.contains(first_word(name))) continue;
    auto [line, column] = context.source.definition_name(stmt.loc.line, stmt.loc.col, name);
    context.report("TW202", line, column,
                   "Function " + quoted(name) + " should start with a verb describing its operation.");
  }
}

void check_conventions(Context& context) {
  if (!context.settings.is_enabled("TW204")) return;
  for (const Binding& b : context.bindings) {
    std::string_view name = b.name;
    if (b.scope == ScopeKind::Module && context.type_aliases.contains(name)) continue;
    if (b.kind == BindingKind::Import || is_dunder(name) || only_underscores(name)) continue;
    if (b.scope == ScopeKind::Module || b.scope == ScopeKind::Class) {
      if (UPPER_CASE.is_match(name) || context.constants.contains(name)) continue;
      if (b.scope == ScopeKind::Class && is_protocol_hook(name)) continue;
    }
    if (b.kind == BindingKind::Class) {
      if (!is_pascal_case(name))
        context.report("TW204", b.line, b.column, "Class " + quoted(name) + " should be PascalCase.");
    } else if (!is_snake_case(name)) {
      context.report("TW204", b.line, b.column, "Name " + quoted(name) + " should be snake_case.");
    }
  }
}

void check_generic_names(Context& context) {
  if (!context.settings.is_enabled("TW205")) return;
  for (const Binding& b : context.bindings) {
    if (b.kind == BindingKind::Import || !GENERIC_NAMES.contains(b.name)) continue;
    context.report("TW205", b.line, b.column,
                   "Name " + quoted(b.name) + " is generic; describe what it holds.");
  }
}

}  // namespace tw::engine::rules
