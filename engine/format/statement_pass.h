// The second stage of line wrapping: whole statements laid out again.
//
// The first stage only rewrites single physical lines. This stage takes
// every logical statement whose longest line is still wider than the width,
// turns its tokens into atoms and asks the layout search for new lines; a
// layout is kept only when it shortens the statement's longest line. What
// it cannot reproduce exactly it leaves alone: a statement with a comment, a
// string or f-string spanning lines, a backslash continuation, a protected
// line, or an indentation of anything but blanks and tabs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format/layout.h"
#include "engine/format/text_model.h"

namespace tw::engine::format_wrap {

// Stage 2 over a settled text: parses and indexes it itself. With `views`,
// those views are handed back when the result is the text itself (null
// otherwise).
FormatResult<std::string> wrap_statements(std::string_view text, size_t width, bool hug,
                                          std::unique_ptr<TextViews>* views = nullptr);

// Stage 2 with the views the last stage-1 pass already built: `body` and
// `index` are the module and the token index of `text` with every line
// terminator turned into "\n" (the text must parse).
std::string wrap_statements_with(std::string_view text, Span<Stmt*> body, const TokenIndex& index, size_t width,
                                 bool hug);

// The starts of the real binary, comparison, assignment and walrus operators
// of a text (operator_positions::find), found on first use: most statements
// never ask.
class OperatorStarts {
 public:
  OperatorStarts(Span<Stmt*> body, const TokenIndex& index) : body_(body), index_(&index) {}
  bool contains(const Tok& t);

 private:
  Span<Stmt*> body_;
  const TokenIndex* index_;
  std::optional<FastHashSet<uint64_t>> starts_;
};

// The atoms of one logical line (tokens [first, last) of `index`), or None
// when the statement cannot be reproduced from atoms (a comment, a token or
// f-string spanning lines, a continuation outside brackets).
//
// The spacing pass leaves a line holding an f-string as it is, but spaces
// the tokens that a new layout moves off that line. So that the layout
// measures what will be written, the gaps of such a line are spaced here as
// the spacing pass would space them, with `operators` telling the real
// operators. Without it the gaps are taken as they stand.
//
// Where the layout may break a line (just inside brackets, after a comma),
// the blank does not come from the source: none after an opening bracket
// or before a closing one, one after a comma. That is what the statement
// reads as once broken there, so the layout measures the lines it writes
// and a second run reads back the atoms the first one laid out.
std::optional<std::vector<Atom>> statement_atoms(const TokenIndex& index, size_t first, size_t last,
                                                 OperatorStarts* operators = nullptr);

}  // namespace tw::engine::format_wrap
