// The spacing pass: one blank around real operators, none before a comma,
// one after it unless a closing bracket follows, no trailing blanks.
//
// It is the formatter's first and last step. It only changes horizontal
// space between tokens of one line: it never joins or splits lines, never
// touches indentation, and copies protected lines byte for byte. Which
// tokens are real operators comes from the syntax tree, not from the token
// text, so the "=" of a keyword argument, the "*" of a star argument, the "-"
// of a negative number and the ":" of a slice keep their spacing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format/text_model.h"

namespace tw::engine {

// The re-spaced text (the caller's line terminators kept), or the checked
// parse's or the tokenizer's error.
FormatResult<std::string> format_spacing(std::string_view text);

// The same, also handing back the views of the input that the pass built
// (the checked parse of the normalised text and its string and comment
// tokens), for a caller that would otherwise build them again.
struct SpacingInput {
  parse::Module module;
  LiteralTokens literals;
  // Set by the caller to keep the normalised text and its token index (which
  // borrows it) as well.
  bool keep_index = false;
  std::unique_ptr<std::string> normalized;
  TokenIndex index;
  // Set when a `checked` tree was given: whether this text's tree equals it.
  bool same_as_checked = false;
};
// `checked`, when given, is the tree of a text that passed the checked
// parse (the formatter's input): a text with an equal tree skips the
// compile-stage checks (see check_parsed_like).
FormatResult<std::string> format_spacing(std::string_view text, SpacingInput* keep,
                                         const parse::Module* checked = nullptr);

// The same over views already built for `text` (its normalised form, parse
// and token index, as build_token_index and an unchecked parse give them):
// only the compile-stage checks are run again.
FormatResult<std::string> format_spacing(std::string_view text, TextViews views, SpacingInput* keep,
                                         const parse::Module* checked = nullptr);

namespace operator_positions {

// (line, character column) of a token start, packed for hashing.
inline uint64_t key(uint32_t line, uint32_t col) { return (static_cast<uint64_t>(line) << 32) | col; }

// The starts of every operator token that the tree marks as a real binary,
// comparison, assignment or walrus operator.
FastHashSet<uint64_t> find(Span<Stmt*> body, const TokenIndex& index);

}  // namespace operator_positions

// Characters in the first `byte_col` bytes of 1-based line `line`; the whole
// line when the column falls inside a character or past the end; 0 past the
// last line.
size_t char_column(const TokenIndex& index, uint32_t line, uint32_t byte_col);

}  // namespace tw::engine
