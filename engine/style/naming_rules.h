// The naming checks: TW201 single-character names, TW202 a function name
// must begin with a verb, TW204 PascalCase classes and snake_case for the
// rest, TW205 generic names (strict profile only). They read the module's
// bindings and function definitions from the rule context.
#pragma once

#include "engine/base/rules.h"
#include "front/tree/ast.h"

namespace tw::engine::rules {

void check_short_names(Context& context);
void check_verb_names(Context& context);
void check_conventions(Context& context);
void check_generic_names(Context& context);

// Whether a def is exempt from the verb rule and the signature-suffix rules:
// a dunder, `main`, a framework hook method, or a property-like or overload
// decorator. `stmt` is a FunctionDef or AsyncFunctionDef.
bool is_verb_exempt(const parse::Stmt& stmt, bool is_method);

}  // namespace tw::engine::rules
