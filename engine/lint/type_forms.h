// Where strings name types: the one reading of the forms whose parts are
// types or values, shared by both readers of such strings, the syntax checks
// (F722 and the checks of a parsed string) and the scope checker (the names
// a string uses or misses), so that the two never disagree about a string.
//
// A part is read as a type where a string stands for one, as ruff reads
// them and as CPython's typing takes them for forward references: an
// annotation, the arguments of a subscripted typing member, the first
// argument of Annotated, the types that typing's own callables take (cast's
// type, TypeVar's constraints and bound, NewType's supertype, the field
// types of a functional NamedTuple or TypedDict). Literal's arguments,
// Annotated's metadata and the arguments of any other call are values,
// wherever the form stands: a call inside a type is evaluated, and its
// result is the type (`List[f("x")]`).
// Literal and Annotated are recognised under any name they are imported as;
// inside a type also under their own names when not imported from typing,
// as pyflakes reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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

// How one part of a subscript or call is read.
enum class PartReading : uint8_t {
  Same,   // as the whole is read: the subscripted value, a callee, the
          // arguments of a subscript that is not typing's
  Type,   // a type: its strings are forward references
  Value,  // a value: its strings are text
};

struct NoDisplayChecks {
  void operator()(const parse::Expr&) const {}
};

// Hands each direct part of the subscript or call `e` to `fn(part,
// reading)`, in the order of the default walk. `member` is the member of
// typing (or typing_extensions) that the subscripted value or the callee
// names, following import aliases, if it names one; `in_type` whether `e`
// itself is read as a type, where a subscript of a name or attribute spelled
// Literal or Annotated is taken for typing's without an import, as pyflakes
// takes it (outside a type, where an unknown `Annotated[...]` is an
// ordinary subscript, neither peer reads its strings). Where a form looks
// through a display to its elements (Annotated's tuple, a functional
// NamedTuple's list of pairs, a TypedDict's dictionary), `display` gets the
// display itself first, for the checks of the display as a whole (a
// repeated dictionary key).
template <typename Fn, typename Display = NoDisplayChecks>
void typed_parts(const parse::Expr& e, std::optional<std::string_view> member, bool in_type, Fn&& fn,
                 Display&& display = {}) {
  using parse::Expr;
  using parse::ExprKind;
  using R = PartReading;
  if (e.kind == ExprKind::Subscript) {
    const Expr& value = *e.subscript.value;
    const Expr& slice = *e.subscript.slice;
    std::string_view form = member ? *member : std::string_view{};
    if (!member && in_type) {
      if (value.kind == ExprKind::Name) form = value.name.id.as_str();
      if (value.kind == ExprKind::Attribute) form = value.attribute.attr.as_str();
    }
    fn(value, R::Same);
    if (form == "Literal") {
      fn(slice, R::Value);
    } else if (form == "Annotated" && slice.kind == ExprKind::Tuple) {
      display(slice);
      bool first = true;
      for (const Expr* x : slice.tuple.elts) {
        fn(*x, first ? R::Type : R::Value);
        first = false;
      }
    } else {
      fn(slice, member ? R::Type : R::Same);
    }
    return;
  }
  if (e.kind != ExprKind::Call) return;
  const auto& c = e.call;
  const std::string_view form = member ? *member : std::string_view{};
  fn(*c.func, R::Same);
  auto keyword_is = [](const parse::Keyword& k, std::string_view name) {
    return k.arg.present() && k.arg.as_str() == name;
  };
  for (size_t i = 0; i < c.args.size(); ++i) {
    const Expr& a = *c.args[i];
    if (form == "cast") {
      fn(a, i == 0 ? R::Type : R::Value);
    } else if (form == "TypeVar" || form == "NewType") {
      // TypeVar's constraints; NewType's supertype (its only other argument).
      fn(a, i == 0 || (form == "NewType" && i > 1) ? R::Value : R::Type);
    } else if (form == "TypedDict" && i == 1 && a.kind == ExprKind::Dict) {
      // TypedDict("T", {"a": "int"}): keys are field names, values types.
      display(a);
      for (const Expr* k : a.dict.keys)
        if (k) fn(*k, R::Value);
      for (size_t k = 0; k < a.dict.values.size(); ++k)
        fn(*a.dict.values[k], k < a.dict.keys.size() && a.dict.keys[k] ? R::Type : R::Value);
    } else if (auto fields = form == "NamedTuple" && i == 1 ? named_tuple_fields(a) : std::nullopt) {
      // NamedTuple("P", [("x", "int")]): each pair's name, then its type.
      display(a);
      for (const Expr* x : *fields) {
        display(*x);
        fn(*elements(*x)[0], R::Value);
        fn(*elements(*x)[1], R::Type);
      }
    } else {
      fn(a, R::Value);
    }
  }
  for (const parse::Keyword& k : c.keywords) {
    R r = R::Value;
    if (form == "TypeVar") r = keyword_is(k, "bound") ? R::Type : R::Value;
    if (form == "NewType") r = keyword_is(k, "tp") ? R::Type : R::Value;
    // NamedTuple("P", x="int") and TypedDict("T", x="int"); TypedDict's
    // `total` is a flag.
    if (form == "NamedTuple" || (form == "TypedDict" && !keyword_is(k, "total"))) r = R::Type;
    fn(*k.value, r);
  }
}

}  // namespace tw::engine
