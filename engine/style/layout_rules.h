// The checks that look at the layout of a module rather than at names:
// TW101 line length, TW102 constant names, TW103 constant placement and
// TW504 code that runs at import time, with the statement questions they
// share.
#pragma once

#include <string_view>
#include <vector>

#include "engine/base/rules.h"
#include "front/tree/ast.h"

namespace tw::engine::rules {

void check_line_length(Context& context);
void check_constant_names(Context& context);
void check_constant_placement(Context& context);
void check_module_code(Context& context);

// The plain names an Assign or AnnAssign binds directly, in target order;
// tuples, attributes, subscripts and starred targets are not unpacked.
std::vector<std::string_view> assigned_names(const parse::Stmt& stmt);

// Whether a top-level statement runs no code of its own at import time.
bool is_structure_statement(const parse::Stmt& stmt);

// Whether an expression contains a call anywhere.
bool has_call(const parse::Expr& expr);

}  // namespace tw::engine::rules
