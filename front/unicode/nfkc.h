// NFKC normalisation of identifiers.
//
// Python compares identifiers in Normalization Form KC, so `ﬁle` and `file`
// are one name. The parser runs every identifier through `nfkc`; nearly all
// of them are ASCII, which is answered by a block-wise byte test without
// touching the tables. The data (front/unicode/nfkc_tables.h) is constant and
// follows Unicode 15.1 for every grammar version.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tw::parse {

// True when every byte of `text` is below 0x80: NFKC leaves such text as it
// is, so callers can skip the call. Inline, for the parser's every name.
inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) & 0x80) return false;
  return true;
}

// The NFKC form of `text` (UTF-8). Returns `text` itself when it is ASCII or
// when normalisation leaves it byte-for-byte unchanged; otherwise the result
// is written to `scratch` (reused by the caller across calls, so steady use
// allocates nothing) and a view of it is returned. `text` must not point into
// `scratch`. Text that is not valid UTF-8 is returned unchanged.
std::string_view nfkc(std::string_view text, std::string& scratch);

// Canonical combining class of a code point (0 when it has none).
uint32_t combining_class(uint32_t code_point);

}  // namespace tw::parse
