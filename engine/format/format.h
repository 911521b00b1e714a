// The formatter's entry point and its two guards.
//
// `format_source` re-spaces a text, optionally wraps it to a width and
// re-spaces it again, and then refuses its own result unless it parses to
// the same syntax tree as the input (the tree `ast.dump` shows, compared
// node by node) and carries exactly the same string and comment tokens. Formatting may thus change
// white space and line breaks only: any other difference, whatever bug
// caused it, becomes a refusal instead of a wrong result.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/format/text_model.h"

namespace tw::engine {

// Width and layout options of one call. Widths outside 40..200 are refused
// by the wrapping stage.
FormatResult<std::string> format_source(std::string_view text, std::optional<size_t> width, bool hug);

// (kind, text) of every STRING and COMMENT token, in order; f-string and
// t-string parts are not included.
LiteralTokens literal_tokens(const std::vector<Tok>& tokens);

}  // namespace tw::engine
