// The docstring checks: TW301 (no docstring), TW302 (a function docstring
// without summary, Args, Returns or, under the strict profile, Warnings
// section) and TW303 (Args section and parameter list disagree), with the
// docstring reading they share. Google layout ("Args:" then indented
// entries) and NumPy layout ("Parameters" underlined with dashes, entries at
// the header's indentation) are both understood.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/rules.h"
#include "front/tree/ast.h"

namespace tw::engine::rules {

void check_missing_docstrings(Context& context);
void check_docstring_sections(Context& context);
void check_documented_arguments(Context& context);

enum class Section : uint8_t { Args, Returns, Yields, Raises, Warnings };

// The 0-based line of the first header of each section, absent when the
// docstring has none.
struct SectionMap {
  std::array<std::optional<size_t>, 5> lines{};
  bool has(Section s) const { return lines[static_cast<size_t>(s)].has_value(); }
  std::optional<size_t> line(Section s) const { return lines[static_cast<size_t>(s)]; }
};

// "\r\n" and then lone "\r" become "\n"; nothing else changes.
std::string normalize_docstring(std::string_view text);
SectionMap find_sections(std::string_view doc);
// The parameter names the Args section documents; absent without one.
std::optional<std::vector<std::string>> documented_names(std::string_view doc,
                                                         const SectionMap& sections);
// Every parameter name (without stars), the implicit self or cls left out.
std::vector<std::string> parameter_names(const parse::Stmt& stmt, bool is_method);
// Whether the body yields, not counting nested definitions and lambdas.
bool is_generator(const parse::Stmt& stmt);

}  // namespace tw::engine::rules
