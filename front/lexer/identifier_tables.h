// Identifier tables of each grammar version.
//
// Python decides whether a non-ASCII character may start or continue an
// identifier by the Unicode XID_Start and XID_Continue properties of the
// Unicode version it was built with, and names a character "non-printable" in
// its error message when str.isprintable() is false for it. The tables are
// sorted, disjoint, inclusive code point ranges above U+007F, generated from
// the interpreters themselves by tools/gen/gen_identifier_tables.py.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace tw::lex {

struct CodeRange {
  uint32_t lo;
  uint32_t hi;
};

struct IdentifierTables {
  std::span<const CodeRange> XID_START;
  std::span<const CodeRange> XID_CONTINUE;
  std::span<const CodeRange> NONPRINTABLE;
};

extern const IdentifierTables identifier_tables_312;  // Unicode 15.0.0
extern const IdentifierTables identifier_tables_313;  // Unicode 15.1.0
extern const IdentifierTables identifier_tables_314;  // Unicode 16.0.0

// The tables of a version index (0: 3.12, 1: 3.13, 2: 3.14).
const IdentifierTables& identifier_tables(uint8_t version);

// Whether some range of `table` holds `c`.
bool in_ranges(std::span<const CodeRange> table, uint32_t c);

// The first character of an identifier (valid UTF-8) that may not stand at
// its place, with its index counted in characters; absent when all are allowed.
std::optional<std::pair<size_t, char32_t>> first_invalid_identifier_char(
    std::string_view text, std::span<const CodeRange> start, std::span<const CodeRange> cont);

}  // namespace tw::lex
