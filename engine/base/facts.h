// Syntax facts: the small questions about a module's tree that several style
// checks ask (which functions and classes it defines, whether a statement is
// the main block or a TYPE_CHECKING block, what a decorator is called,
// whether a value is an immutable literal or a type expression).
//
// Pure functions over the borrowed tree; none of them reports anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "front/tree/ast.h"

namespace tw::engine {

// One function definition (FunctionDef or AsyncFunctionDef), borrowed.
struct FunctionFact {
  const parse::Stmt* stmt = nullptr;
  // Directly in a class body: not under an if/try/... of it, not nested in a
  // function of it.
  bool is_method = false;
};

// Appends every function and class definition of `stmts`, pre-order. Call it
// on a module body with `is_method` false and two empty vectors.
void collect_definitions(parse::Span<parse::Stmt*> stmts, bool is_method,
                         std::vector<FunctionFact>& functions,
                         std::vector<const parse::Stmt*>& classes);

// A constant other than Ellipsis, a signed number, or a tuple of those.
bool is_immutable_literal(const parse::Expr& expr);
// A dotted name, a subscripted dotted name, or a `|` union of type operands
// (type expressions or None).
bool is_type_expression(const parse::Expr& expr);
// `if __name__ == "__main__":` in either operand order.
bool is_main_block(const parse::Stmt& stmt);
// `if TYPE_CHECKING:` or `if typing.TYPE_CHECKING:`.
bool is_type_checking_block(const parse::Stmt& stmt);
// One entry per decorator: its (called) dotted name, or "" for anything else.
std::vector<std::string> decorator_names(parse::Span<parse::Expr*> decorators);

// A whole-name pattern over identifiers. The two below are plain ASCII
// classes, so they are matched directly rather than through a regex engine.
struct NamePattern {
  bool (*match)(std::string_view name);
  bool is_match(std::string_view name) const { return match(name); }
};

extern const NamePattern UPPER_CASE;       // ^_?[A-Z][A-Z0-9_]*$
extern const NamePattern TYPE_ALIAS_NAME;  // ^_?[A-Z][A-Za-z0-9]*$

}  // namespace tw::engine
