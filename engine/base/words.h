// Word characters: the characters of Python's `re` `\w` under Unicode 15.0
// (str.isalnum() plus "_"), as sorted disjoint ranges of code points.
//
// The ranges are generated from CPython 3.12.1's own str methods by
// tools/gen/gen_word_ranges.py into an embedded text table, parsed once on
// first use. Used by the lint pass's name searches and by the formatter.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/settings.h"

namespace tw::engine {

// One inclusive range of code points (start, end).
using WordRange = std::pair<uint32_t, uint32_t>;

// Parses a range table: one "start end" line of hexadecimal numbers per
// range; malformed lines are skipped; the order of the text is kept.
std::vector<WordRange> parse_word_ranges(std::string_view text);

const std::vector<WordRange>& word_ranges();
// The 748 ranges, built on first use: `WORD_RANGES.size()`, `WORD_RANGES()`.
inline constexpr LazyTable<std::vector<WordRange>, word_ranges> WORD_RANGES{};

// "_", ASCII letters and digits; above U+007F, a character of WORD_RANGES.
bool is_word_char(char32_t c);

}  // namespace tw::engine
