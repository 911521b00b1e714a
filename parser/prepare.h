// Token preparation: the parser's token sink.
//
// The parser tokenizes the whole source before it parses, and keeps only what
// the grammar needs, in parallel arrays (a structure of arrays): kind, byte
// column position, specific id (which operator or keyword), bracket depth
// after the token, byte span, and the token's own text where it differs from
// the source. Line breaks inside brackets (NL) and comments never reach the
// arrays; comments go to their own list of byte ranges.
//
// The specific id names an operator (1..49), a hard keyword (50..84) or a
// soft keyword (85..88). Testing a token against an id needs no kind test:
// only NAME and OP tokens with exactly that text carry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer/token.h"
#include "parser/ast.h"

namespace tw::parse {

// Specific ids. The order is fixed: ranges are tested directly.
enum Sp : uint8_t {
  SP_NONE = 0,
  LPAR = 1, RPAR, LSQB, RSQB, LBRACE, RBRACE, COLON, COMMA, SEMI,     // 1..9
  PLUS = 10, MINUS, STAR, SLASH, VBAR, AMPER, LESS, GREATER, EQUAL,   // 10..18
  DOT = 19, PERCENT, EQEQUAL, NOTEQUAL, LESSEQUAL, GREATEREQUAL,      // 19..24
  TILDE = 25, CIRCUMFLEX, LEFTSHIFT, RIGHTSHIFT, DOUBLESTAR,          // 25..29
  PLUSEQUAL = 30, MINEQUAL, STAREQUAL, SLASHEQUAL, PERCENTEQUAL,      // 30..34
  AMPEREQUAL = 35, VBAREQUAL, CIRCUMFLEXEQUAL, LEFTSHIFTEQUAL,        // 35..38
  RIGHTSHIFTEQUAL = 39, DOUBLESTAREQUAL, DOUBLESLASH, DOUBLESLASHEQUAL,  // 39..42
  AT = 43, ATEQUAL, RARROW, ELLIPSIS, COLONEQUAL, EXCLAMATION, NOTEQUAL_ALT,  // 43..49
  KW_FALSE = 50, KW_NONE, KW_TRUE, KW_AND, KW_AS, KW_ASSERT, KW_ASYNC,  // 50..56
  KW_AWAIT = 57, KW_BREAK, KW_CLASS, KW_CONTINUE, KW_DEF, KW_DEL,      // 57..62
  KW_ELIF = 63, KW_ELSE, KW_EXCEPT, KW_FINALLY, KW_FOR, KW_FROM,       // 63..68
  KW_GLOBAL = 69, KW_IF, KW_IMPORT, KW_IN, KW_IS, KW_LAMBDA,           // 69..74
  KW_NONLOCAL = 75, KW_NOT, KW_OR, KW_PASS, KW_RAISE, KW_RETURN,       // 75..80
  KW_TRY = 81, KW_WHILE, KW_WITH, KW_YIELD,                            // 81..84
  SOFT_MATCH = 85, SOFT_CASE, SOFT_TYPE, SOFT_UNDERSCORE,              // 85..88
};

constexpr bool is_hard_keyword(uint8_t id) { return id >= KW_FALSE && id <= KW_YIELD; }
constexpr bool is_soft_keyword(uint8_t id) { return id >= SOFT_MATCH && id <= SOFT_UNDERSCORE; }
constexpr bool is_open_bracket(uint8_t id) { return id == LPAR || id == LSQB || id == LBRACE; }
constexpr bool is_close_bracket(uint8_t id) { return id == RPAR || id == RSQB || id == RBRACE; }

namespace detail {
// The bytes of a text of 3 to 7 bytes in one word, its length in the top byte,
// so that each keyword test below is one integer compare.
constexpr uint64_t pack_word(std::string_view t) {
  uint64_t v = static_cast<uint64_t>(t.size()) << 56;
  for (size_t i = 0; i < t.size() && i < 7; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(t[i])) << (8 * i);
  return v;
}
}  // namespace detail

// The specific id of a NAME or OP text; 0 when the text is none of them.
// Matched by length, then as one packed word: no hashing, no allocation.
constexpr uint8_t specific_id(std::string_view t) {
  switch (t.size()) {
    case 1:
      switch (t[0]) {
        case '(': return LPAR;
        case ')': return RPAR;
        case '[': return LSQB;
        case ']': return RSQB;
        case '{': return LBRACE;
        case '}': return RBRACE;
        case ':': return COLON;
        case ',': return COMMA;
        case ';': return SEMI;
        case '+': return PLUS;
        case '-': return MINUS;
        case '*': return STAR;
        case '/': return SLASH;
        case '|': return VBAR;
        case '&': return AMPER;
        case '<': return LESS;
        case '>': return GREATER;
        case '=': return EQUAL;
        case '.': return DOT;
        case '%': return PERCENT;
        case '~': return TILDE;
        case '^': return CIRCUMFLEX;
        case '@': return AT;
        case '!': return EXCLAMATION;
        case '_': return SOFT_UNDERSCORE;
        default: return 0;
      }
    case 2:
      switch (t[0]) {
        case '=': return t[1] == '=' ? EQEQUAL : 0;
        case '!': return t[1] == '=' ? NOTEQUAL : 0;
        case '<':
          return t[1] == '=' ? LESSEQUAL : t[1] == '<' ? LEFTSHIFT : t[1] == '>' ? NOTEQUAL_ALT : 0;
        case '>': return t[1] == '=' ? GREATEREQUAL : t[1] == '>' ? RIGHTSHIFT : 0;
        case '*': return t[1] == '*' ? DOUBLESTAR : t[1] == '=' ? STAREQUAL : 0;
        case '+': return t[1] == '=' ? PLUSEQUAL : 0;
        case '-': return t[1] == '=' ? MINEQUAL : t[1] == '>' ? RARROW : 0;
        case '/': return t[1] == '=' ? SLASHEQUAL : t[1] == '/' ? DOUBLESLASH : 0;
        case '%': return t[1] == '=' ? PERCENTEQUAL : 0;
        case '&': return t[1] == '=' ? AMPEREQUAL : 0;
        case '|': return t[1] == '=' ? VBAREQUAL : 0;
        case '^': return t[1] == '=' ? CIRCUMFLEXEQUAL : 0;
        case '@': return t[1] == '=' ? ATEQUAL : 0;
        case ':': return t[1] == '=' ? COLONEQUAL : 0;
        case 'a': return t[1] == 's' ? KW_AS : 0;
        case 'i': return t[1] == 'f' ? KW_IF : t[1] == 'n' ? KW_IN : t[1] == 's' ? KW_IS : 0;
        case 'o': return t[1] == 'r' ? KW_OR : 0;
        default: return 0;
      }
    case 3: case 4: case 5: case 6: case 7:
      switch (detail::pack_word(t)) {
        case detail::pack_word("<<="): return LEFTSHIFTEQUAL;
        case detail::pack_word(">>="): return RIGHTSHIFTEQUAL;
        case detail::pack_word("**="): return DOUBLESTAREQUAL;
        case detail::pack_word("//="): return DOUBLESLASHEQUAL;
        case detail::pack_word("..."): return ELLIPSIS;
        case detail::pack_word("and"): return KW_AND;
        case detail::pack_word("def"): return KW_DEF;
        case detail::pack_word("del"): return KW_DEL;
        case detail::pack_word("for"): return KW_FOR;
        case detail::pack_word("not"): return KW_NOT;
        case detail::pack_word("try"): return KW_TRY;
        case detail::pack_word("None"): return KW_NONE;
        case detail::pack_word("True"): return KW_TRUE;
        case detail::pack_word("elif"): return KW_ELIF;
        case detail::pack_word("else"): return KW_ELSE;
        case detail::pack_word("from"): return KW_FROM;
        case detail::pack_word("pass"): return KW_PASS;
        case detail::pack_word("with"): return KW_WITH;
        case detail::pack_word("case"): return SOFT_CASE;
        case detail::pack_word("type"): return SOFT_TYPE;
        case detail::pack_word("False"): return KW_FALSE;
        case detail::pack_word("async"): return KW_ASYNC;
        case detail::pack_word("await"): return KW_AWAIT;
        case detail::pack_word("break"): return KW_BREAK;
        case detail::pack_word("class"): return KW_CLASS;
        case detail::pack_word("raise"): return KW_RAISE;
        case detail::pack_word("while"): return KW_WHILE;
        case detail::pack_word("yield"): return KW_YIELD;
        case detail::pack_word("match"): return SOFT_MATCH;
        case detail::pack_word("assert"): return KW_ASSERT;
        case detail::pack_word("except"): return KW_EXCEPT;
        case detail::pack_word("global"): return KW_GLOBAL;
        case detail::pack_word("import"): return KW_IMPORT;
        case detail::pack_word("lambda"): return KW_LAMBDA;
        case detail::pack_word("return"): return KW_RETURN;
        case detail::pack_word("finally"): return KW_FINALLY;
        default: return 0;
      }
    case 8:
      if (t == "continue") return KW_CONTINUE;
      if (t == "nonlocal") return KW_NONLOCAL;
      return 0;
    default:
      return 0;
  }
}

// The text of a specific id ("(" for LPAR, "class" for KW_CLASS); "" for 0.
std::string_view specific_text(uint8_t id);

// The token arrays, filled by the tokenizer through push().
struct Prepare {
  // Filled while tokens arrive, then moved into the Parser. Until finish()
  // the five token arrays run longer than `count` (they grow together, so
  // that one bound check serves all five).
  size_t count = 0;
  std::vector<lex::Kind> kinds;
  std::vector<Loc> locs;
  std::vector<uint8_t> specifics;
  std::vector<uint32_t> depths;
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<std::pair<size_t, std::string>> owned_texts;
  std::vector<std::pair<size_t, size_t>> comments;

  // Only needed while tokens arrive.
  std::string_view source;
  std::optional<std::pair<uint32_t, uint32_t>> pending_comment;
  uint32_t eof_line = 1;
  uint32_t eof_col = 0;
  uint32_t depth = 0;
  bool lexer_failed = false;

  // Computes the end-of-input position of `source`. Token columns come from
  // the tokenizer, which counts bytes for the parser.
  explicit Prepare(std::string_view source);

  void push(lex::Token t);
  // Trims the token arrays to the tokens pushed; before reading them.
  void finish();
  // A token whose text is its source slice (see lex::TokenSink): the same as
  // push() of that Token, inline in the tokenizer's loop.
  void push_span(lex::Kind kind, size_t start, size_t end, uint32_t start_line, uint32_t start_col,
                 uint32_t end_line, uint32_t end_col) {
    using lex::Kind;
    if (kind == Kind::NL) {
      pending_comment.reset();
      return;
    }
    if (kind == Kind::COMMENT) {
      pending_comment.emplace(start_line, start_col);
      comments.emplace_back(start, end);
      return;
    }
    Loc loc{start_line, start_col, end_line, end_col};
    uint8_t id = 0;
    if ((kind == Kind::ENDMARKER || kind == Kind::DEDENT) && start >= source.size() && !lexer_failed) {
      loc = Loc{eof_line, eof_col, eof_line, eof_col};
    } else if (kind == Kind::NEWLINE && pending_comment) {
      loc.line = pending_comment->first;
      loc.col = pending_comment->second;
    } else if (kind == Kind::NAME || kind == Kind::OP) {
      if (start > end || end > source.size()) span_outside_source();
      id = specific_id(source.substr(start, end - start));
      if (kind == Kind::OP) {
        if (is_open_bracket(id)) {
          ++depth;
        } else if (is_close_bracket(id) && depth > 0) {
          --depth;
        }
      }
    }
    pending_comment.reset();
    append(kind, loc, id, start, end);
  }

 private:
  void append(lex::Kind kind, const Loc& loc, uint8_t id, size_t start, size_t end) {
    if (count == kinds.size()) grow();
    // Every pointer is read before the first store: a one-byte store may
    // alias anything, which would reload them one by one.
    size_t i = count++;
    uint32_t d = depth;
    lex::Kind* k = kinds.data();
    Loc* l = locs.data();
    uint8_t* sp = specifics.data();
    uint32_t* dp = depths.data();
    std::pair<size_t, size_t>* s = spans.data();
    s[i] = {start, end};
    l[i] = loc;
    dp[i] = d;
    sp[i] = id;
    k[i] = kind;
  }
  void grow();
  [[noreturn]] static void span_outside_source();
};

}  // namespace tw::parse
