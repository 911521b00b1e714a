// Where strings name types: the one reading of the forms whose parts are
// types or values. The scope checker alone applies it: it walks every
// expression with the bindings each name has where it stands, and records
// each string it reads as a type, parsed or refused (TypeStrings below); the
// syntax checks ask that record whether a string is a type (F722 for one
// that does not parse, their other checks inside one that does) instead of
// reading the forms again. So F722 and the names a string uses or misses
// (F821) come from one decision and never disagree about a string, and a
// typing form is one only while its name is bound to typing's member where
// it is used: rebound, deleted from the module, shadowed by a parameter or
// by a fallback definition, it is whatever it is bound to there.
//
// A type is read in one of two ways, by where it was entered:
// - as an annotation: parameter, return and variable annotations, an
//   explicit TypeAlias's value, and the types that typing's own callables
//   take at statement level (cast's type, TypeVar's constraints and bound,
//   the field types of a functional NamedTuple or TypedDict). Every part of
//   a call inside it is a type as well (`x: List[f("Node")]`), as pyflakes
//   reads annotations, but for the parts of typing's own callables that
//   both peers read as values there too: TypeVar's name and flags, the
//   name, field names and other arguments of a NamedTuple or TypedDict.
// - as a nested type: the arguments of a typing subscript among values
//   (`X = List[...]`, `Optional[...]` in a call) and the type syntax of 3.12
//   (a `type` alias's value, a type parameter's bound, constraints and
//   default). A call inside it is evaluated and its result is the type, so
//   its arguments are values (`List[ForwardRef("int", module="mod")]`), as
//   ruff reads them, except the type parts of typing's own callables (cast's
//   type, TypeVar's constraints and bound, NewType's supertype, the field
//   types of NamedTuple and TypedDict).
// A part of typing's callables is a type whether it is passed by position
// or by keyword (`cast(typ="Node", val=x)`, `NewType("N", tp=...)`). The
// types that pyflakes does not read at all, cast's type by keyword at
// statement level and TypeVar's default, are read as ruff reads them, as
// nested types.
// In both, Annotated's metadata are values, in which a typing form opens a
// type again (`Annotated[int, List["Node"]]`), as it does in the arguments
// of a call in a nested type, and Literal's arguments are values all the
// way down: no form inside them opens a type (`Literal[Annotated["a b",
// 1]]` holds text), as ruff reads them. A string
// stands for a type read the same way as the one around it. At statement
// level NewType's supertype is left alone: CPython keeps a string there as
// it is, it is no forward reference; among the values inside a type (a
// call's argument, Annotated's metadata) both peers read it.
// Literal and Annotated are recognised under any name they are bound to as
// typing's; inside a type also under their own names when not bound to
// typing's, as pyflakes reads them.
// Among values, any member of typing or typing_extensions subscripted opens
// a type, as pyflakes reads it; where ruff alone reads the code (3.12's type
// syntax, and the types that pyflakes does not read), only what ruff takes
// for a generic type does: its own list, with builtin and standard
// containers and without much of typing_extensions (the scope checker's
// RUFF_GENERICS).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// How an expression is read: as a value, or as a type read in one of the two
// ways above.
enum class TypeMode : uint8_t {
  None,        // a value: its strings are text; a typing form in it opens a type
  Inner,       // a value inside a type (a call's argument, Annotated's metadata)
  Literal,     // a value that no form in it turns into a type: Literal's arguments
  Annotation,  // a type read as an annotation: a call's parts are types
  Nested,      // a type read as a nested one: a call's arguments are values
};

// A string read as a type that parses: its text, which the positions of the
// parsed tree count from, and the tree, exactly one expression statement.
struct ParsedType {
  std::string text;
  parse::Module module;
  const parse::Expr& expr() const { return *module.body[0]->expr.value; }
};

// A string constant read as a type: its parse, null when it does not parse
// (F722), and the parser position (line, byte column) where findings about
// it stand: its own, or for a string nested in a string annotation, where
// the peers put them.
struct TypeString {
  std::shared_ptr<const ParsedType> parsed;
  uint32_t line = 0;
  uint32_t col = 0;
};

// Every string constant that was read as a type. The keys are nodes of the
// file's tree or of the parsed trees, which the entries keep alive.
using TypeStrings = std::unordered_map<const parse::Expr*, TypeString>;

// Hands each direct part of the subscript or call `e` to `fn(part, mode)`,
// all in the one `mode`, in the order of the default walk; false (and
// nothing handed) for any other expression.
template <typename Fn>
bool parts_in_one_mode(const parse::Expr& e, TypeMode mode, Fn& fn) {
  if (e.kind == parse::ExprKind::Subscript) {
    fn(*e.subscript.value, mode);
    fn(*e.subscript.slice, mode);
    return true;
  }
  if (e.kind != parse::ExprKind::Call) return false;
  fn(*e.call.func, mode);
  for (const parse::Expr* a : e.call.args) fn(*a, mode);
  for (const parse::Keyword& k : e.call.keywords) fn(*k.value, mode);
  return true;
}

// Hands each direct part of the subscript or call `e` to `fn(part, mode)`,
// in the order of the default walk, with the mode the part is read in; a
// type that pyflakes does not read at all (Annotated's first argument
// outside a type, cast's type by keyword there, TypeVar's default) goes to
// `fn(part, mode, true)`: findings in it stand where ruff puts them.
// `member` is the member of typing (or typing_extensions) that the
// subscripted value or the callee names through the binding it has where it
// stands, if it names one; `mode` how `e` itself is read. Inside a type, a
// subscript of a name or attribute spelled Literal or Annotated that names
// no member of typing is taken for typing's, as pyflakes takes it (outside a
// type, where an unknown `Annotated[...]` is an ordinary subscript, neither
// peer reads its strings).
// The values among the parts of typing's callables (TypeVar's name and
// flags, the names of a NamedTuple's or TypedDict's fields and of the type
// itself) are values inside a type when the call stands in one. pyflakes
// reads a NamedTuple's field names, the arguments of a NamedTuple or
// TypedDict beside its fields and TypeVar's name without their own form:
// a typing subscript or call standing there opens nothing, only what is
// nested in it does
// (`NamedTuple("N", [(Optional["a b"], int)])` holds text, where ruff
// knows no `Optional` of typing_extensions either); `ruff_alone`, where
// ruff alone reads the code, they are read as ruff reads them, whole.
template <typename Fn>
void typed_parts(const parse::Expr& e, std::optional<std::string_view> member, TypeMode mode, bool ruff_alone,
                 Fn&& fn) {
  using parse::Expr;
  using parse::ExprKind;
  using M = TypeMode;
  // Inside Literal every part is a value, whatever form it is.
  if (mode == M::Literal) {
    parts_in_one_mode(e, mode, fn);
    return;
  }
  const bool in_type = mode == M::Annotation || mode == M::Nested;
  // A type that a typing subscript opens among values is a nested one; the
  // types of typing's callables at statement level are read as annotations.
  // Inside a type, both keep the reading of the type around them.
  const M opened = in_type ? mode : M::Nested;
  const M declared = in_type ? mode : M::Annotation;
  // The other parts of a call: types inside an annotation, values elsewhere.
  const M rest = mode == M::Annotation ? M::Annotation : mode == M::None ? M::None : M::Inner;
  if (e.kind == ExprKind::Subscript) {
    const Expr& value = *e.subscript.value;
    const Expr& slice = *e.subscript.slice;
    std::string_view form = member ? *member : std::string_view{};
    if (!member && in_type) {
      if (value.kind == ExprKind::Name) form = value.name.id.as_str();
      if (value.kind == ExprKind::Attribute) form = value.attribute.attr.as_str();
    }
    fn(value, mode);
    if (form == "Literal") {
      fn(slice, M::Literal);
    } else if (form == "Annotated" && slice.kind == ExprKind::Tuple) {
      bool first = true;
      for (const Expr* x : slice.tuple.elts) {
        if (first)
          fn(*x, opened, !in_type);
        else
          fn(*x, M::Inner);
        first = false;
      }
    } else {
      fn(slice, member ? opened : mode);
    }
    return;
  }
  if (e.kind != ExprKind::Call) return;
  const auto& c = e.call;
  const std::string_view form = member ? *member : std::string_view{};
  const bool fields_form = form == "NamedTuple" || form == "TypedDict";
  // The values among the parts: inside a type, values inside one.
  const M value = mode == M::None ? M::None : M::Inner;
  // A part read without its own form (above).
  auto unformed = [&](const Expr& x) {
    if (ruff_alone || !parts_in_one_mode(x, value, fn)) fn(x, value);
  };
  // The arguments of a NamedTuple or TypedDict beside its fields, when its
  // fields are written out (pyflakes reads them apart only then).
  bool fields_written = false;
  if (fields_form && c.args.size() > 1) {
    const Expr& f = *c.args[1];
    fields_written = form == "TypedDict" ? f.kind == ExprKind::Dict : named_tuple_fields(f).has_value();
  }
  fn(*c.func, mode);
  auto keyword_is = [](const parse::Keyword& k, std::string_view name) {
    return k.arg.present() && k.arg.as_str() == name;
  };
  // NewType's supertype is a type only inside a type (above), also where it
  // stands among the values there: pyflakes reads everything inside a
  // typing subscript, ruff NewType's supertype wherever it stands.
  const M supertype = in_type ? mode : mode == M::Inner ? M::Nested : M::None;
  for (size_t i = 0; i < c.args.size(); ++i) {
    const Expr& a = *c.args[i];
    if (form == "cast") {
      fn(a, i == 0 ? declared : rest);
    } else if (form == "TypeVar") {
      // The name (which pyflakes does not read at all), then the
      // constraints.
      if (i == 0)
        unformed(a);
      else
        fn(a, declared);
    } else if (form == "NewType") {
      fn(a, i == 1 ? supertype : rest);
    } else if (form == "TypedDict" && i == 1 && a.kind == ExprKind::Dict) {
      // TypedDict("T", {"a": "int"}): keys are field names, values types.
      for (const Expr* k : a.dict.keys)
        if (k) fn(*k, value);
      for (size_t k = 0; k < a.dict.values.size(); ++k)
        fn(*a.dict.values[k], k < a.dict.keys.size() && a.dict.keys[k] ? declared : value);
    } else if (auto fields = form == "NamedTuple" && i == 1 ? named_tuple_fields(a) : std::nullopt) {
      // NamedTuple("P", [("x", "int")]): each pair's name, then its type.
      for (const Expr* x : *fields) {
        unformed(*elements(*x)[0]);
        fn(*elements(*x)[1], declared);
      }
    } else if (fields_written) {
      unformed(a);
    } else {
      // The name of a NamedTuple or TypedDict is no type, in annotations
      // either.
      fn(a, fields_form ? value : rest);
    }
  }
  for (const parse::Keyword& k : c.keywords) {
    M m = rest;
    bool only_ruff = false;
    // cast's type by keyword: pyflakes reads no cast without a positional
    // argument, so at statement level it is read as ruff reads it, a nested
    // type.
    if (form == "cast" && keyword_is(k, "typ")) {
      m = opened;
      only_ruff = !in_type;
    }
    // TypeVar's flags (`covariant=`) are values in annotations too. Its
    // default (PEP 696) is a type that pyflakes does not read at all, so it
    // is read as ruff reads it, a nested type, wherever it stands.
    if (form == "TypeVar") {
      only_ruff = keyword_is(k, "default");
      m = keyword_is(k, "bound") ? declared : only_ruff ? M::Nested : value;
    }
    if (form == "NewType" && keyword_is(k, "tp")) m = supertype;
    // NamedTuple("P", x="int") and TypedDict("T", x="int"); TypedDict's
    // `total` is a flag, a value that pyflakes reads as a type: a value
    // inside one, whose strings are text.
    if (fields_form) m = form == "TypedDict" && keyword_is(k, "total") ? M::Inner : declared;
    fn(*k.value, m, only_ruff);
  }
}

}  // namespace tw::engine
