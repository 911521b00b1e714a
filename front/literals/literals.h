// Values of number literals.
//
// `number` turns the text of one NUMBER token into the constant the syntax
// tree stores: `Int` as decimal digits (exact, any size), `Float` and
// `Complex` (the imaginary part) as correctly rounded doubles. The tokenizer
// has already checked the literal's form, so the only failures are the ones
// CPython itself raises while converting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "front/base/arena.h"
#include "front/tree/ast.h"

namespace tw::parse {

// The value of a NUMBER token (underscores and any letter case allowed), with
// an `Int`'s digits copied into `arena`. On failure returns nullopt and sets
// `error` to CPython's message:
//   - a decimal integer of more than 4300 significant digits (CPython's
//     default int_max_str_digits): "Exceeds the limit (4300 digits) for
//     integer string conversion: value has N digits; use
//     sys.set_int_max_str_digits() to increase the limit - Consider
//     hexadecimal for huge integer literals to avoid decimal conversion
//     limits." (CPython places it at the token's line with column -1);
//   - text that is not a float where one is needed (never for tokenizer
//     output): "invalid float literal TEXT".
// Hexadecimal, octal and binary integers have no limit.
std::optional<Constant> number(std::string_view text, Arena& arena, std::string& error);

// Correctly rounded value of decimal float text ("1.", ".5", "1e5", "00.5");
// too large gives infinity and too small zero, as in Python. False when the
// text is not of that form (no sign, no underscores, lower-case `e`).
bool parse_float(std::string_view text, double& value);

}  // namespace tw::parse
