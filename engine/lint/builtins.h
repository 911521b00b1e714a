// The names a module can read without binding them: Python's builtins, per
// grammar version.
//
// Both name resolvers of the lint pass (the lexical audit and the
// pyflakes-compatible scope checker) start from one embedded list, the names
// of `dir(builtins)` of 3.12. Later interpreters add names (3.13 added
// `PythonFinalizationError` and `_IncompleteInputError`), and a module checked
// for 3.13 that catches `PythonFinalizationError` reads a real builtin, so the
// sets are kept per grammar version index (0: 3.12, 1: 3.13, 2: 3.14; see
// front/lexer/version.h) rather than as one frozen list.
//
// Every table here is built once, on first use, by whichever thread needs it
// first, and is read-only afterwards; the views point into static storage and
// stay valid for the life of the process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "front/base/fast_hash.h"

namespace tw::engine::builtins {

// Number of grammar version indexes (3.12, 3.13, 3.14).
inline constexpr uint8_t VERSION_COUNT = 3;

// The embedded builtin-name list as written: one name per line, "\n"
// separated. Parsing it (split at "\n", drop a "\r" that ends a line, skip
// empty lines) gives the 157 names of 3.12.
std::string_view embedded_list();

// The names of `dir(builtins)` under grammar version `version` (an index as
// above; anything above 2 is treated as 2), in list order: the embedded list
// first, then the names that version adds. 157 names for 3.12, 159 for 3.13
// and 3.14.
std::span<const std::string_view> names(uint8_t version);

// The same names as a hash set (the lexical audit's BUILTINS for that
// version). The scope checker builds its own, larger set from `names()`.
const tw::parse::FastHashSet<std::string_view>& set(uint8_t version);

// `name` is a builtin under grammar version `version`.
bool contains(std::string_view name, uint8_t version);

}  // namespace tw::engine::builtins
