// Full Unicode upper-casing, as Python's str.upper() does it.
//
// The constant-name rule suggests the upper-case spelling of a name, and the
// host's Python engine spells it with str.upper(): full case mapping, so a
// sharp s becomes "SS" and a name may grow. The C library's towupper knows
// only one-to-one mappings and depends on the locale, so the mapping is a
// generated table (upper_case_table.cc) searched by code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw::engine::case_map {

struct UpperEntry {
  uint32_t cp;
  const char* upper;  // UTF-8
};

// Sorted by code point.
extern const UpperEntry UPPER_TABLE[];
extern const size_t UPPER_TABLE_SIZE;

// `text` (valid UTF-8) upper-cased code point by code point.
std::string to_upper(std::string_view text);

}  // namespace tw::engine::case_map
