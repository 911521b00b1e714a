// Line wrapping: breaking lines that are longer than a requested width.
//
// Wrapping edits the caller's text line by line and never rebuilds source
// from the syntax tree: every new line is cut from the line it replaces, so
// comments and literals are copied, never re-spelled. It runs in two stages.
// The first repeats one cheap pass until the text stops changing: it
// parenthesises long `from ... import ...` lines, packs the comma-separated
// items of long lines inside brackets, and splits a long one-line statement
// at one bracket pair. The second (statement_pass.h) then lays out again, as
// a whole, every logical statement that is still too long (layout.h).
//
// Characters are code points; columns are the character columns of `Tok`.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format/text_model.h"

namespace tw::engine::format_wrap {

inline constexpr size_t kMinWidth = 40;
inline constexpr size_t kMaxWidth = 200;
// A text that still changes after this many passes is refused.
inline constexpr size_t kMaxPasses = 200;

// The wrapped text, or a refusal: a width outside 40..200, a text that never
// settles, or a text that does not tokenize or parse (Syntax).
// With `views`, the views of the returned text are handed back when the
// wrapping built them for exactly that text (null otherwise), so that the
// caller need not parse and tokenize the result again.
// `given`, when set, holds the module body and token index of `text` with
// its line breaks normalised, which the caller built already (the text must
// parse); the first pass then builds none of its own.
struct GivenViews {
  Span<Stmt*> body{};
  const TokenIndex* index = nullptr;
};
FormatResult<std::string> wrap_source(std::string_view text, size_t width, bool hug,
                                      std::unique_ptr<TextViews>* views = nullptr, GivenViews given = {});

// Re-flows the top-level comma-separated items of `line` (its tokens in
// order, columns in characters of `line`) into lines of at most `width`
// characters where possible, at the line's own blank indentation. Gives the
// line unchanged (one element) unless the longest new line is shorter.
std::vector<std::string> pack_commas(std::string_view line, std::span<const Tok* const> toks, size_t width);

// One bracket pair of a line with something inside it.
struct Group {
  const Tok* opener = nullptr;
  const Tok* closer = nullptr;
  std::vector<const Tok*> commas;  // directly inside the pair
  size_t depth = 0;                // brackets of the line open around the pair
  bool has_for_or_lambda = false;  // a "for" or "lambda" directly inside
};

// Outer pairs before inner ones; among pairs of one depth, leftmost first
// when `sign` is +1 (def and class lines), rightmost first when it is -1.
// Stable.
void order_groups(std::vector<Group>& groups, int sign);

}  // namespace tw::engine::format_wrap
