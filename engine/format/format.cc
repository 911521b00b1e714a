// The formatter driver and its guards: see format.h.
//
// The guards work on the input and the candidate with their line breaks
// normalised, but the candidate is returned as the passes produced it, so
// the input's own line terminators survive.
//
// Parsing and tokenizing dominate the cost, so no text is parsed twice: the
// guards take the views of a text (its checked parse and its string and
// comment tokens) from the spacing pass that read exactly that text, which
// built them with the same functions from the same bytes. The input's views
// come from the first spacing pass; the candidate's from the second when it
// changed nothing, from the wrapping when it parsed the candidate itself
// (only the compile-stage checks are then run again), else from a fresh
// parse. The second spacing pass likewise takes the wrapping's views of the
// text it re-spaces when there are any, and the wrapping takes the first
// spacing pass's views of the input when spacing left it unchanged. A view
// is never taken from a text other than the one it describes, so a bug in a
// pass cannot hide behind it. Two more steps are skipped where their result is known: the
// wrapping of a text whose lines all fit (it settles at once, unchanged),
// and the re-spacing of a text that wrapping left unchanged (spacing is
// idempotent).
#include "engine/format/format.h"

#include "engine/format/format_wrap.h"
#include "engine/format/spacing.h"
#include "engine/format/tree_equal.h"
#include "front/lexer/lexer.h"
#include "front/lexer/version.h"

namespace tw::engine {

LiteralTokens literal_tokens(const std::vector<Tok>& tokens) {
  LiteralTokens out;
  for (const Tok& t : tokens)
    if (t.kind == Kind::STRING || t.kind == Kind::COMMENT) out.emplace_back(t.kind, std::string(t.text));
  return out;
}

namespace {

// Keeps the STRING and COMMENT tokens of a whole-file tokenization.
struct LiteralSink {
  std::string_view source;
  LiteralTokens* out;
  void push_span(Kind kind, size_t start, size_t end, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (kind == Kind::STRING || kind == Kind::COMMENT) out->emplace_back(kind, std::string(source.substr(start, end - start)));
  }
  void push(lex::Token t) {
    if (t.kind != Kind::STRING && t.kind != Kind::COMMENT) return;
    out->emplace_back(t.kind, t.owned_text ? *t.owned_text : std::string(source.substr(t.start, t.end - t.start)));
  }
};

// The literal tokens of `text`, tokenized exactly as build_token_index does
// but without keeping the other tokens.
FormatResult<LiteralTokens> tokenize_literals(std::string_view text) {
  LiteralTokens out;
  LiteralSink sink{text, &out};
  lex::Lexer<LiteralSink> lexer(text, sink, lex::configured_version(), false, false);
  if (std::optional<lex::LexError> error = lexer.run()) return FormatError::syntax(std::move(error->message), error->line);
  return out;
}

// The candidate, unless the guards refuse it: the same syntax tree as the
// input and the same string and comment tokens. `result` came from a
// spacing pass given the input's tree, which compared the two trees.
FormatResult<std::string> guarded(std::string candidate, const SpacingInput& input, const SpacingInput& result) {
  if (!result.same_as_checked)
    return FormatError::refused("Formatting would change the source AST");
  if (result.literals != input.literals)
    return FormatError::refused("Formatting would change literal or comment tokens");
  return candidate;
}

}  // namespace

FormatResult<std::string> format_source(std::string_view text, std::optional<size_t> width, bool hug) {
  // The input's checked parse and tokens come from the first spacing pass:
  // they are exactly what the guards would build from the normalised input.
  SpacingInput input;
  input.keep_index = width.has_value();
  FormatResult<std::string> spaced = format_spacing(text, &input);
  if (!spaced.ok()) return spaced;
  std::string candidate = std::move(spaced.value());

  // The views of the candidate when wrapping built them for exactly that
  // text.
  std::unique_ptr<TextViews> views;
  if (width) {
    // Wrapping settles at once and leaves a text alone when all its lines
    // fit; only the width check is left to do then.
    FormatResult<std::string> wrapped =
        *width >= format_wrap::kMinWidth && *width <= format_wrap::kMaxWidth && !has_line_longer(candidate, *width)
            ? FormatResult<std::string>(candidate)
            : format_wrap::wrap_source(candidate, *width, hug, &views,
                                       candidate == text ? format_wrap::GivenViews{input.module.body, &input.index}
                                                         : format_wrap::GivenViews{});
    if (!wrapped.ok()) return wrapped;
    // Spacing is idempotent (its edits depend only on the tokens, the tree
    // and whether a gap is blank, and leave every gap it edits blank), so
    // re-spacing an unwrapped text would give it back unchanged.
    if (wrapped.value() != candidate) {
      SpacingInput second;
      // The views (if any) describe the wrapped text, which the candidate
      // no longer is after this.
      std::unique_ptr<TextViews> wrapped_views = std::move(views);
      FormatResult<std::string> respaced = wrapped_views
                                               ? format_spacing(wrapped.value(), std::move(*wrapped_views), &second,
                                                                &input.module)
                                               : format_spacing(wrapped.value(), &second, &input.module);
      if (!respaced.ok()) return respaced;
      // When re-spacing changed nothing, the candidate is the very text the
      // pass just parsed and tokenized: its views are the ones the guards
      // would build.
      if (respaced.value() == wrapped.value()) return guarded(std::move(wrapped.value()), input, second);
      candidate = std::move(respaced.value());
    }
  }
  // Nothing changed: the input itself passed the checked parse.
  if (candidate == text) return candidate;

  if (views) {
    // Wrapping parsed and tokenized this very text: the checks of a checked
    // parse and the guards are all that is left.
    bool same = false;
    if (std::optional<FormatError> error = check_parsed_like(*views->normalized, views->module, &input.module, &same))
      return std::move(*error);
    if (!same)
      return FormatError::refused("Formatting would change the source AST");
    if (literal_tokens(views->index.tokens) != input.literals)
      return FormatError::refused("Formatting would change literal or comment tokens");
    return candidate;
  }

  std::string normalized = format::normalize_newlines(candidate);
  bool same = false;
  FormatResult<parse::Module> after = parse_checked_like(normalized, &input.module, &same);
  if (!after.ok()) return std::move(after.error());
  if (!same)
    return FormatError::refused("Formatting would change the source AST");
  FormatResult<LiteralTokens> literals = tokenize_literals(normalized);
  if (!literals.ok()) return std::move(literals.error());
  if (literals.value() != input.literals)
    return FormatError::refused("Formatting would change literal or comment tokens");
  return candidate;
}

}  // namespace tw::engine
