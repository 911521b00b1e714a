// The `ast.dump` text of a syntax tree.
//
// `dump_module` prints a module exactly as Python 3.12's `ast.dump(tree)`
// does (3.13 and 3.14 print the same with show_empty=True): every node with
// its class name and all its fields by name, absent optional fields left out,
// empty lists written, no positions. Two trees give the same text exactly when
// they are equal field by field with positions ignored; the formatter relies
// on that to prove that it changed nothing but layout.
//
// With `positions` set, nodes that carry a position also print it, as
// 3.12's `ast.dump(tree, include_attributes=True)` does: `lineno`,
// `col_offset`, `end_lineno` and `end_col_offset` after the fields. Position
// tests compare that text with CPython's.
//
// Identifiers and constants go through the repr writers of repr.h. The text
// is built in one growing string, and the writer keeps its own work stack
// instead of recursing, so a tree of any depth prints on any thread.
#pragma once

#include <string>

#include "front/tree/ast.h"

namespace tw::parse {

std::string dump_module(Span<Stmt*> body, bool positions = false);
inline std::string dump_module(const Module& module, bool positions = false) {
  return dump_module(module.body, positions);
}

// One node (and its subtree) appended to `out` in the same format.
void write_stmt(std::string& out, const Stmt& s, bool positions = false);
void write_expr(std::string& out, const Expr& e, bool positions = false);
void write_pattern(std::string& out, const Pattern& p, bool positions = false);

}  // namespace tw::parse
