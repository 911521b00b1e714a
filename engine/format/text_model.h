// The formatter's views of one text.
//
// The formatter never rebuilds source from the syntax tree: every pass edits
// the caller's lines and consults three views of them. The syntax tree says
// where the real operators are and proves afterwards that nothing changed;
// the token stream says what stands next to what on each line; the raw lines
// with their own terminators are what gets written back. This file holds
// those views, the error every pass returns, the set of lines no pass may
// touch, and the character arithmetic the passes share.
//
// Columns of a `Tok` count characters (code points), not bytes, because the
// passes cut lines by characters. Cutting a non-ASCII line by character
// positions one call at a time would rescan the line from its start each
// time, so `LineChars` maps character positions to bytes once per line and
// every later cut is constant time. `TokenIndex` carries one per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "front/base/fast_hash.h"
#include "front/lexer/token.h"
#include "front/tree/ast.h"

namespace tw::engine {

using lex::Kind;
using parse::FastHashSet;
using parse::Span;
using parse::Stmt;

// A refusal of the formatter. `Syntax`: the text does not tokenize, parse or
// pass the compile-stage checks (message word for word, 1-based line).
// `Refused`: anything else; messages carry no final period.
struct FormatError {
  enum class Variant : uint8_t { Syntax, Refused };
  Variant variant = Variant::Refused;
  std::string message;
  uint32_t line = 0;  // Syntax only

  static FormatError syntax(std::string message, uint32_t line) {
    return {Variant::Syntax, std::move(message), line};
  }
  static FormatError refused(std::string message) { return {Variant::Refused, std::move(message), 0}; }
  bool is_syntax() const { return variant == Variant::Syntax; }
  bool operator==(const FormatError&) const = default;
};

// A value or a FormatError.
template <class T>
struct FormatResult {
  std::variant<T, FormatError> v;

  FormatResult(T value) : v(std::move(value)) {}                // NOLINT: implicit on purpose
  FormatResult(FormatError error) : v(std::move(error)) {}      // NOLINT
  bool ok() const { return v.index() == 0; }
  T& value() { return std::get<0>(v); }
  const T& value() const { return std::get<0>(v); }
  FormatError& error() { return std::get<1>(v); }
  const FormatError& error() const { return std::get<1>(v); }
};

namespace format {

// "\r\n" and then every remaining "\r" become "\n".
std::string normalize_newlines(std::string_view text);

}  // namespace format

// Alternating line contents and terminators: 2k+1 pieces for k terminators
// ("\r\n", lone "\r" or "\n"); even positions are contents, odd ones
// terminators; the last piece is what follows the last terminator.
std::vector<std::string_view> split_line_ends(std::string_view text);

// The parsed module (it owns the tree's memory) of a text already passed
// through normalize_newlines, with the compile-stage checks run, for the
// configured grammar. A NUL byte is refused before anything is parsed.
FormatResult<parse::Module> parse_checked(std::string_view text);
// parse_checked of a formatted text, with check_parsed_like's shortcut when
// its tree equals `checked`'s.
FormatResult<parse::Module> parse_checked_like(std::string_view text, const parse::Module* checked,
                                               bool* same = nullptr);

// Byte offsets of the characters of one line, built once so that cutting the
// line by character positions costs nothing per cut. ASCII lines need no
// table. The line is borrowed.
struct LineChars {
  std::string_view text;
  std::vector<uint32_t> offsets;  // start byte of every character, then text.size(); empty for ASCII

  LineChars() = default;
  explicit LineChars(std::string_view line);
  bool ascii() const { return offsets.empty(); }
  // Number of characters.
  size_t size() const { return ascii() ? text.size() : offsets.size() - 1; }
  // Byte offset of character position `pos` (clamped to the end). Inline:
  // the passes cut lines hundreds of thousands of times per file.
  size_t byte_at(size_t pos) const {
    if (ascii()) return pos < text.size() ? pos : text.size();
    return offsets[pos < offsets.size() - 1 ? pos : offsets.size() - 1];
  }
  // Characters [start, end), with the clamping of char_slice.
  std::string_view slice(size_t start, size_t end) const {
    size_t n = size();
    if (end > n) end = n;
    if (start > end) start = end;
    size_t a = byte_at(start);
    return text.substr(a, byte_at(end) - a);
  }
  // Characters in the first `byte_col` bytes; the whole line when the column
  // falls inside a character or past the end.
  size_t char_column(size_t byte_col) const;
};

// One token of a text. Lines 1-based, columns 0-based in characters, end
// exclusive. The text is borrowed: a slice of the tokenized text, or, for
// the few tokens whose text is not a slice (a string with a bare carriage
// return), a string the owning TokenIndex keeps. Whole files hold hundreds
// of thousands of tokens; a copied string each would cost more than the
// tokenizing.
struct Tok {
  std::string_view text;
  uint32_t start_line = 0;
  uint32_t start_col = 0;
  uint32_t end_line = 0;
  uint32_t end_col = 0;
  Kind kind = Kind::ENDMARKER;
};

// (kind, text) of STRING and COMMENT tokens, in source order: what the
// formatter promises never to change.
using LiteralTokens = std::vector<std::pair<Kind, std::string>>;

struct TokenIndex {
  // In source order, so (start_line, start_col) never decreases.
  std::vector<Tok> tokens;
  // The text split at every "\n" (borrowed); one more line than line feeds.
  std::vector<std::string_view> lines;
  // Character tables parallel to `lines`.
  std::vector<LineChars> line_chars;
  // line_first[l]: index of the first token starting on line l or later,
  // for l up to one past the last token's line.
  std::vector<uint32_t> line_first;
  // Texts of tokens that are not slices of the text; each string stays put
  // when the index moves, so the tokens' views stay valid.
  std::vector<std::unique_ptr<std::string>> owned;

  // Index of the first token starting at or after (line, col); tokens.size()
  // when there is none.
  size_t first_at_or_after(uint32_t line, uint32_t col) const;

  TokenIndex() = default;
  TokenIndex(TokenIndex&&) = default;
  TokenIndex& operator=(TokenIndex&&) = default;
  // Hands the arrays, if not too large, to the next index this thread
  // builds: fresh arrays cost a page fault per page written.
  ~TokenIndex();
};

// Tokenizes the whole text (borrowed; it must outlive the index's `lines`)
// with the configured grammar. A tokenizer error is a Syntax error.
FormatResult<TokenIndex> build_token_index(std::string_view text);

// The views of one text kept together, so that a later step given the same
// text need not parse and tokenize it again: the text with its line breaks
// normalised (on the heap, so that moving the bundle leaves the index's
// borrowed slices valid), its parse and its token index.
struct TextViews {
  std::unique_ptr<std::string> normalized;
  parse::Module module;
  TokenIndex index;
};

// What parse_checked refuses in a text that already parsed to `module`: the
// null-byte refusal and the compile-stage checks, with parse_checked's
// errors. Nothing when it would have accepted the text.
std::optional<FormatError> check_parsed(std::string_view normalized, const parse::Module& module);

// check_parsed for a formatted text whose tree may equal that of `checked`,
// a text that passed it. The compile-stage verdict is a function of the tree
// alone (positions reach it only as the order of two statements, which
// formatting keeps; otherwise they only place a message), so an equal tree
// needs only the null-byte test. Without `checked`, or with another tree,
// this is check_parsed. `*same`, when given, tells whether the trees are
// equal (false without `checked`), for the caller's own tree guard.
std::optional<FormatError> check_parsed_like(std::string_view normalized, const parse::Module& module,
                                             const parse::Module* checked, bool* same = nullptr);

// Line -> the one-line tokens starting on it, in token order (NEWLINE, NL,
// INDENT, DEDENT, ENDMARKER and tokens spanning lines left out).
using LineTokens = std::map<uint32_t, std::vector<Tok>>;
LineTokens line_tokens(const std::vector<Tok>& tokens);

// 1: a "type: ignore" comment; 0: another type comment; 2: not a type comment.
int type_comment_kind(std::string_view comment);

// Lines no pass may touch: comment lines, lines of multi-line strings (and of
// f-strings and t-strings when `include_fstrings`), "fmt: off"/"on" ranges
// and "fmt: skip" lines, and backslash continuations with their next line.
// A flag per line: every pass asks about each line of the text, and lines
// are dense small numbers, so a byte per line beats hashing.
struct LineSet {
  std::vector<uint8_t> flags;  // by 1-based line; grows on demand
  void insert(uint32_t line) {
    if (line >= flags.size()) flags.resize(static_cast<size_t>(line) + 1, 0);
    flags[line] = 1;
  }
  bool contains(uint32_t line) const { return line < flags.size() && flags[line] != 0; }
  size_t count(uint32_t line) const { return contains(line) ? 1 : 0; }
  // The lines in the set, ascending.
  std::vector<uint32_t> sorted() const;
};
LineSet protected_lines(const TokenIndex& index, Span<Stmt*> body, bool include_fstrings);

// Characters [start, end) of `text`; `end` is cut to the text's character
// count and `start` to `end`. Scans the text once: for repeated cuts of one
// line use LineChars.
std::string_view char_slice(std::string_view text, size_t start, size_t end);

// Number of characters (code points) of a UTF-8 text.
size_t char_count(std::string_view text);

// Whether some line of `text` (broken at "\n", "\r\n" and a lone "\r") has
// more than `width` characters.
bool has_line_longer(std::string_view text, size_t width);

// The largest character count among `lines`; 0 for none.
size_t longest(const std::vector<std::string>& lines);
size_t longest(const std::vector<std::string_view>& lines);

}  // namespace tw::engine
