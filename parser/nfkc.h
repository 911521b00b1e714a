// NFKC normalisation of identifiers.
//
// Python compares identifiers in Normalization Form KC, so `ﬁle` and `file`
// are one name. The parser runs every identifier through `nfkc`; nearly all
// of them are ASCII, which is answered by a block-wise byte test without
// touching the tables. The data (parser/nfkc_tables.h) is constant and
// follows Unicode 15.1 for every grammar version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::parse {

// The NFKC form of `text` (UTF-8). Returns `text` itself when it is ASCII or
// when normalisation leaves it byte-for-byte unchanged; otherwise the result
// is written to `scratch` (reused by the caller across calls, so steady use
// allocates nothing) and a view of it is returned. `text` must not point into
// `scratch`. Text that is not valid UTF-8 is returned unchanged.
std::string_view nfkc(std::string_view text, std::string& scratch);

// Canonical combining class of a code point (0 when it has none).
uint32_t combining_class(uint32_t code_point);

}  // namespace tw::parse
