// Parser: the state of one parse and the token cursor.
//
// The parser is hand-written recursive descent over the prepared token arrays
// (front/grammar/prepare.h). Its rules are member functions, declared by two include
// files inside the struct: parser_stmt_rules.inc (statements, blocks, match,
// the driver's diagnostics) and parser_expr_rules.inc (expressions, atoms,
// arguments, parameters, targets, strings).
//
// Conventions every rule follows:
// - Failure is a value: a rule that fails records a ParseError in the error
//   slot (`err`) and returns nullptr / false; `fail(...)`, `error(...)`,
//   `specific(...)` and `demote(...)` do both at once and convert to either.
//   A rule that tries an alternative and falls back restores `pos` and calls
//   `clear_error()`. No exceptions: backtracking is frequent.
// - Every read of a token's kind, specific id or text raises `furthest`
//   (the driver places plain "invalid syntax" there); reading a Loc or a depth
//   does not.
// - CPython parses in two passes: the detailed error rules run only when
//   `second_pass` is set; `demote` turns a detailed message into plain
//   "invalid syntax" at the cursor in the first pass.
// - Recursion is bounded like CPython's parser (6000 levels): recursive rules
//   open a `Nest` guard and fail when it reports overflow. The overflow error
//   is sticky: once raised, every later Nest fails at once, so backtracking
//   cannot retry its way around it, and the driver reports it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "front/base/arena.h"
#include "front/base/internal_error.h"
#include "front/grammar/lib.h"
#include "front/grammar/prepare.h"
#include "front/lexer/token.h"
#include "front/tree/ast.h"

namespace tw::parse {

using lex::Kind;

// CPython's parser gives up beyond this many nested rule calls.
inline constexpr uint32_t kMaxParserLevel = 6000;
inline constexpr const char* kStackOverflowMessage = "Parser stack overflowed - Python source too complex to parse";

// Returned by the error helpers: converts to a null pointer or to false, so a
// rule writes `return error("invalid syntax");` whatever it returns.
struct Failure {
  template <typename T>
  operator T*() const {  // NOLINT: implicit on purpose
    return nullptr;
  }
  operator bool() const { return false; }  // NOLINT
};

struct Parser {
  // ---- Token arrays (moved in from Prepare) ----
  TokenColumn<Kind> kinds;
  TokenColumn<Loc> locs;
  TokenColumn<uint8_t> specifics;
  TokenColumn<uint32_t> depths;
  TokenColumn<std::pair<size_t, size_t>> spans;
  std::vector<std::pair<size_t, std::string>> owned_texts;
  std::vector<std::pair<size_t, size_t>> comments;

  std::optional<lex::LexError> lexer_error;
  // The tokenizer stopped inside an f-string or t-string.
  bool lexer_in_fstring = false;
  std::string_view source;

  // ---- Cursor and passes ----
  size_t pos = 0;
  size_t furthest = 0;
  bool second_pass = false;
  uint8_t version = 0;  // 0: 3.12, 1: 3.13, 2: 3.14

  // ---- Error slot ----
  ParseError err;
  bool has_err = false;

  // 3.14 read `from __future__ import barry_as_FLUFL`: "<>" is the
  // inequality operator and "!=" an error.
  bool barry = false;

  // ---- Nesting bound ----
  uint32_t level = 0;
  bool overflowed = false;
  // A bracket that opens a simple statement, or the value after an "=" of
  // an assignment, is first read by CPython as the primary of an assignment
  // target, a path some twenty rules shorter than the expression ladder; its
  // contents are parsed (and memoized) there. `shallow_at[i]` is a token
  // index and `shallow_by[i]` the levels such a bracket spares.
  size_t shallow_at[2] = {SIZE_MAX, SIZE_MAX};
  uint32_t shallow_by[2] = {0, 0};

  // Token indices where the missing-comma check already ran (second pass).
  std::vector<uint8_t> comma_checked;

  // The tree's memory; moves into the Module on success.
  Arena arena;
  // Reused by identifier normalisation.
  std::string nfkc_scratch;
  // The whole source is ASCII (set by parse_module): no name read from it
  // needs normalising.
  bool source_ascii = false;

  // Tokenizes `source` (which must outlive the Parser) with the grammar of
  // version index `version`. Never fails: a tokenizer error is kept in
  // `lexer_error` and the tokens before it are parsed.
  static Parser new_version(std::string_view source, uint8_t version);

  // The innermost bracket left open where tokenizing stopped, or SIZE_MAX.
  size_t unclosed_bracket() const;
  // Runs both passes and the arbitration with a tokenizer error.
  // Called once per Parser.
  // On success the tree (and the Parser's arena) moves into `out`.
  bool parse_module(Module& out);
  // The error after parse_module returned false.
  ParseError take_error() { return std::move(err); }

  // ---- Examining tokens (each raises `furthest`) ----
  size_t size() const { return kinds.size(); }
  void examine(size_t i) {
    size_t j = i < kinds.size() ? i : kinds.size() - 1;
    if (j > furthest) furthest = j;
  }
  Kind kind() {
    examine(pos);
    return kinds[pos];
  }
  Kind kind_at(size_t i) {
    check_invariant(i < kinds.size(), "token index out of range");
    examine(i);
    return kinds[i];
  }
  // Specific id of the current token / token i (0 past the end).
  uint8_t spec() {
    examine(pos);
    return specifics[pos];
  }
  uint8_t spec_at(size_t i) {
    examine(i);
    return i < specifics.size() ? specifics[i] : 0;
  }
  bool at(uint8_t id) { return spec() == id; }
  bool at_kind(Kind k) { return kind() == k; }
  // A NAME that may serve as an identifier (soft keywords included).
  bool at_name() { return kind() == Kind::NAME && !is_hard_keyword(specifics[pos]); }
  bool is_name_at(size_t i) {
    return i < kinds.size() && kind_at(i) == Kind::NAME && !is_hard_keyword(specifics[i]);
  }
  std::string_view text_at(size_t i);
  // The text of token i when it may be one that owns its text.
  std::string_view owned_text_at(size_t i);

  // ---- Consuming ----
  // The index of the current token; advances unless it is the ENDMARKER.
  size_t bump() {
    check_invariant(pos < kinds.size(), "cursor past the end marker");
    size_t i = pos;
    if (kinds[pos] != Kind::ENDMARKER) ++pos;
    return i;
  }
  // Consumes the current token when its specific id is `id` (operators and
  // keywords alike: only OP and NAME tokens carry ids).
  bool eat(uint8_t id) {
    if (spec() != id) return false;
    ++pos;
    return true;
  }
  // The same by text, as the grammar reads: eat_op("->"), eat_kw("as").
  bool eat_op(std::string_view text) { return eat(specific_id(text)); }
  bool eat_kw(std::string_view text) { return eat(specific_id(text)); }
  // eat, or plain "invalid syntax" at the current token.
  bool expect(uint8_t id) { return eat(id) ? true : error("invalid syntax"); }
  bool expect_op(std::string_view text) { return expect(specific_id(text)); }
  // An identifier (NFKC-normalised, copied into the arena); soft keywords
  // count, hard keywords give "invalid syntax". Returns false on failure.
  bool expect_name(Ident& out);
  // As expect_name, also giving the NAME token's index.
  bool expect_name(Ident& out, size_t& index) {
    index = pos;
    return expect_name(out);
  }
  // ":" or, forced: "expected ':'" in both passes; not forced: "expected ':'"
  // at a NEWLINE in the second pass, else "invalid syntax".
  bool expect_colon(bool forced);
  // The identifier of token i (no checks), normalised, in the arena.
  Ident ident_at(size_t i);

  // ---- Positions ----
  // From the start of token s to the end of the last consumed token (never
  // before token s itself).
  Loc span(size_t s) const {
    size_t e = pos == 0 ? 0 : pos - 1;
    size_t m = e > s ? e : s;
    check_invariant(m < locs.size(), "span past the end");
    const Loc& a = locs[s];
    const Loc& b = locs[m];
    return Loc{a.line, a.col, b.end_line, b.end_col};
  }
  // From the start of `a` to the end of `b`.
  static Loc join(const Loc& a, const Loc& b) { return Loc{a.line, a.col, b.end_line, b.end_col}; }
  // The Loc of the last consumed token that is not NEWLINE, INDENT, DEDENT.
  Loc last_content_end() const;

  // ---- Errors ----
  bool failed() const { return has_err; }
  void clear_error() { has_err = false; }
  bool error_is(std::string_view message) const { return has_err && err.message == message; }
  bool error_is_invalid_syntax() const { return error_is("invalid syntax"); }
  // An error at the current token. CPython places an error at a DEDENT (a
  // token without a column of its own) at the tokenizer's column, not one
  // past it: that column is given as an explicit offset.
  Failure error(std::string message) {
    const Loc& l = locs[pos];
    return set_error(std::move(message), l.line, l.col, inner_dedent(pos) ? dedent_offset(l.col) : 0);
  }
  // A DEDENT before more text (the ones at the end of input have a column).
  bool inner_dedent(size_t i) const { return kinds[i] == Kind::DEDENT && spans[i].first < source.size(); }
  static uint32_t dedent_offset(uint32_t col) { return col == 0 ? kOffsetZero : col; }
  // An error at an explicit line and byte column.
  Failure specific(uint32_t line, uint32_t col, std::string message) {
    return set_error(std::move(message), line, col, 0);
  }
  Failure specific(const Loc& at, std::string message) { return specific(at.line, at.col, std::move(message)); }
  // A detailed message in the second pass; plain "invalid syntax" at the
  // cursor in the first.
  Failure demote(uint32_t line, uint32_t col, std::string message) {
    if (!second_pass) return error("invalid syntax");
    return set_error(std::move(message), line, col, 0);
  }
  Failure demote(const Loc& at, std::string message) { return demote(at.line, at.col, std::move(message)); }
  // Demotes an error already in the slot.
  Failure demote_current() {
    if (!second_pass) return error("invalid syntax");
    return Failure{};
  }
  Failure set_error(std::string message, uint32_t line, uint32_t col, uint32_t offset) {
    if (overflowed) return Failure{};  // the overflow error stays
    err.message = std::move(message);
    err.line = line;
    err.col = col;
    err.offset = offset;
    err.exception = nullptr;
    has_err = true;
    return Failure{};
  }
  // A refusal that CPython raises as another exception than SyntaxError,
  // in both passes; `at` only orders it among the parser's errors.
  Failure raise(const char* exception, const Loc& at, std::string message) {
    set_error(std::move(message), at.line, at.col, 0);
    if (!overflowed) err.exception = exception;
    return Failure{};
  }
  // Puts a saved error back (after a look-ahead that ran other rules).
  Failure restore_error(ParseError e) {
    if (overflowed) return Failure{};
    err = std::move(e);
    has_err = true;
    return Failure{};
  }

  // ---- Nesting bound ----
  // `Nest n(*this); if (!n) return Failure{};` at the top of a recursive rule.
  struct Nest {
    Parser& p;
    bool ok;
    explicit Nest(Parser& parser) : p(parser) {
      ++p.level;
      ok = !p.overflowed && p.level <= kMaxParserLevel;
      if (!ok && !p.overflowed) {
        // CPython raises MemoryError here, not SyntaxError.
        p.err = ParseError{kStackOverflowMessage, 0, 0, 0, "MemoryError"};
        p.overflowed = true;
      }
      if (!ok) p.has_err = true;
    }
    ~Nest() { --p.level; }
    explicit operator bool() const { return ok; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // ---- Node construction ----
  template <typename T>
  T* make() {
    return arena.make<T>();
  }

  // ---- Grammar rules ----
#include "front/grammar/rules/parser_stmt_rules.inc"
#include "front/grammar/rules/parser_expr_rules.inc"
};

}  // namespace tw::parse
