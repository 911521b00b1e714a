// Every parameter needs an annotation, *args and **kwargs included, except
// the implicit self or cls of a method (a staticmethod has none). Lambdas are
// not functions here: only def and async def are checked.
#include "engine/style/annotation_rules.h"

#include <string>

#include "engine/style/suffix_rules.h"

namespace tw::engine::rules {

// Reports TW401 for each parameter with no annotation, in declaration order: positional-only,
// ordinary, *args, keyword-only, then **kwargs.
void check_parameter_annotations(Context& context) {
  if (!context.settings.is_enabled("TW401")) return;
  for (const FunctionFact& fact : context.functions) {
    const parse::Stmt& stmt = *fact.stmt;
    const auto& f = stmt.function_def;
    const parse::Arguments& a = *f.args;
    const size_t positional = a.posonlyargs.size() + a.args.size();
    const parse::Arg* implicit = nullptr;
    // The exempt parameter is the first positional one, so for `def f(self, /, x)` it comes from
    // posonlyargs, and otherwise from args.
    if (has_implicit_first(stmt, fact.is_method, positional))
      implicit = a.posonlyargs.empty() ? &a.args[0] : &a.posonlyargs[0];
    auto check = [&](const parse::Arg& p) {
      // Matching by address exempts only that one Arg, not another parameter that has the same
      // name.
      if (&p == implicit || p.annotation != nullptr) return;
      auto [line, column] = context.source.position(p.loc.line, p.loc.col);
      context.report("TW401", line, column,
                     "Parameter '" + p.arg.to_string() + "' of '" + f.name.to_string() +
                         "' has no type annotation.");
    };
    for (const parse::Arg& p : a.posonlyargs) check(p);
    for (const parse::Arg& p : a.args) check(p);
    if (a.vararg) check(*a.vararg);
    for (const parse::Arg& p : a.kwonlyargs) check(p);
    if (a.kwarg) check(*a.kwarg);
  }
}

// Reports TW402 at the position of the definition's name, not at the statement start, for each
// function that has no return annotation.
void check_return_annotations(Context& context) {
  if (!context.settings.is_enabled("TW402")) return;
  const bool strict = context.settings.is_strict();
  for (const FunctionFact& fact : context.functions) {
    const parse::Stmt& stmt = *fact.stmt;
    const auto& f = stmt.function_def;
    if (f.returns != nullptr) continue;
    // `__init__` may omit its return annotation unless the settings are strict.
    if (f.name == "__init__" && !strict) continue;
    auto [line, column] = context.source.definition_name(stmt.loc.line, stmt.loc.col, f.name.as_str());
    context.report("TW402", line, column,
                   "Function '" + f.name.to_string() + "' has no return annotation.");
  }
}

}  // namespace tw::engine::rules
