// Whether two module bodies are the same syntax tree, positions ignored.
//
// The formatter's tree guard asks whether its result parses to the tree the
// input parsed to, in the sense of `ast.dump` without attributes: the same
// node kinds, operators, contexts, names and constants everywhere. Writing
// both trees out as dump text and comparing the texts answers that, but the
// writing costs more than the comparison: this walks the two trees side by
// side instead and stops at the first difference. Constants compare as the
// dump's values would (decoded strings, integer digits, the bits of a float,
// which for the finite values a literal can spell is the same as equal
// reprs), plus the `kind` of a u-prefixed string, which the dump shows.
#pragma once

#include "front/tree/ast.h"

namespace tw::engine {

bool same_tree(parse::Span<parse::Stmt*> a, parse::Span<parse::Stmt*> b);

}  // namespace tw::engine
