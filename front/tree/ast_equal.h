// Structural equality of expressions with positions ignored.
//
// Two expressions are equal when they have the same kinds, operators,
// contexts, identifiers and constants all the way down, wherever they stand
// in the source: `d["k"]` at line 1 equals `d[ "k" ]` at line 9. The lint
// pass uses it to find repeated dictionary keys. Constants compare by
// variant and payload: 1 and 1.0 differ (Int and Float), and doubles compare
// by bit pattern, so 0.0 and -0.0 differ and a NaN equals the same NaN. The
// optional `kind` text is compared too (u"x" and "x" differ), as `ast.dump`
// would tell them apart.
//
// `expr_hash` is consistent with `expr_equal` (equal expressions hash alike),
// for hash maps keyed by expressions. Neither recurses: any depth is fine.
#pragma once

#include <cstdint>

#include "front/tree/ast.h"

namespace tw::parse {

bool expr_equal(const Expr& a, const Expr& b);
bool constant_equal(const Constant& a, const Constant& b);
uint64_t expr_hash(const Expr& e);

// Adapters for FastHashMap-like containers keyed by `const Expr*`.
struct ExprPtrHash {
  size_t operator()(const Expr* e) const { return static_cast<size_t>(expr_hash(*e)); }
};
struct ExprPtrEq {
  bool operator()(const Expr* a, const Expr* b) const { return expr_equal(*a, *b); }
};

}  // namespace tw::parse
