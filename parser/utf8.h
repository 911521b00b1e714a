// Strict UTF-8 validation, as Python's decoder accepts it: no overlong forms,
// no encoded surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw::parse {

// Byte offset of the first invalid sequence, or text.size() when valid.
size_t first_invalid_utf8(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return first_invalid_utf8(text) == text.size(); }

}  // namespace tw::parse
