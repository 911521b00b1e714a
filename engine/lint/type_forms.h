// Forms outside annotations whose parts name types, as both readers of such
// strings see them: the syntax checks (F722 and the checks of a parsed
// string) and the scope checker (the names a string uses or misses).
#pragma once

#include <optional>

#include "front/tree/ast.h"

namespace tw::engine {

// A type parameter's bound (or tuple of constraints) and its default (3.13);
// null where it has none.
inline const parse::Expr* type_param_bound(const parse::TypeParam& p) {
  return p.kind == parse::TypeParamKind::TypeVar ? p.type_var.bound : nullptr;
}
inline const parse::Expr* type_param_default(const parse::TypeParam& p) {
  switch (p.kind) {
    case parse::TypeParamKind::TypeVar:
      return p.type_var.default_value;
    case parse::TypeParamKind::ParamSpec:
      return p.param_spec.default_value;
    case parse::TypeParamKind::TypeVarTuple:
      return p.type_var_tuple.default_value;
  }
  return nullptr;
}

// The elements of a list or tuple display.
inline parse::Span<parse::Expr*> elements(const parse::Expr& e) {
  return e.kind == parse::ExprKind::Tuple ? e.tuple.elts : e.list.elts;
}

// The fields of a functional NamedTuple, `NamedTuple("P", [("x", "int")])`:
// its second argument when that is a list or tuple of (name, type) pairs,
// each pair a list or tuple of two.
inline std::optional<parse::Span<parse::Expr*>> named_tuple_fields(const parse::Expr& a) {
  auto is_display = [](const parse::Expr& x) {
    return x.kind == parse::ExprKind::Tuple || x.kind == parse::ExprKind::List;
  };
  if (!is_display(a)) return std::nullopt;
  for (const parse::Expr* x : elements(a))
    if (!is_display(*x) || elements(*x).size() != 2) return std::nullopt;
  return elements(a);
}

}  // namespace tw::engine
