// The type-suffix checks of the strict profile: TW203 (a variable whose value
// has a recognisable built-in type), TW206 (a function whose return
// annotation names one) and TW207 (a parameter whose annotation names one).
// A type word is inferred from syntax alone and is not trusted when the
// module rebinds the built-in name it rests on.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/base/rules.h"
#include "front/base/fast_hash.h"
#include "front/tree/ast.h"

namespace tw::engine::rules {

void check_dtype_suffixes(Context& context);
void check_signature_suffixes(Context& context);

// The type word of an assigned value ("int", "list", ...), empty when none.
std::string_view infer_dtype(const parse::Expr& expr, const BoundNames& bound);
// The type word of an annotation (null: none), empty when none applies.
std::string_view annotated_dtype(const parse::Expr* annotation, const BoundNames& bound);

// The twelve built-in names whose rebinding makes a type word untrustworthy.
bool is_dtype_builtin(std::string_view name);

// The dtype-builtin names that the module binds anywhere (definitions,
// imports, parameters, store and delete targets).
parse::FastHashSet<std::string_view> collect_bound_names(parse::Span<parse::Stmt*> body);

// Whether the first positional parameter is the implicit self or cls: a
// method with at least one positional parameter that is not a staticmethod.
bool has_implicit_first(const parse::Stmt& stmt, bool is_method, size_t positional_count);

}  // namespace tw::engine::rules
