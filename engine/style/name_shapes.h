// The shapes of names that several style checks ask about: dunder names,
// snake_case and PascalCase, and the length of a name in characters.
//
// The two case patterns are anchored at both ends and use ASCII classes
// only, so a direct scan decides them exactly as a regular-expression search
// would, without a pattern engine on the path of every binding. The pattern
// texts are kept here as the definition the scans follow.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw::engine::rules {

inline constexpr std::string_view SNAKE_CASE = "^_{0,2}[a-z][a-z0-9_]*_{0,2}$";
inline constexpr std::string_view PASCAL_CASE = "^_?[A-Z][A-Za-z0-9]*$";

// Whether a whole name matches SNAKE_CASE / PASCAL_CASE.
bool is_snake_case(std::string_view name);
bool is_pascal_case(std::string_view name);

// Code points of valid UTF-8 text.
size_t char_count(std::string_view text);

// At least five characters, two underscores at each end ("__a__", not "____").
bool is_dunder(std::string_view name);

}  // namespace tw::engine::rules
