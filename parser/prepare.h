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

// The specific id of a NAME or OP text; 0 when the text is none of them.
// Matched by length, then bytes: no hashing, no allocation.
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
    case 3:
      if (t == "<<=") return LEFTSHIFTEQUAL;
      if (t == ">>=") return RIGHTSHIFTEQUAL;
      if (t == "**=") return DOUBLESTAREQUAL;
      if (t == "//=") return DOUBLESLASHEQUAL;
      if (t == "...") return ELLIPSIS;
      if (t == "and") return KW_AND;
      if (t == "def") return KW_DEF;
      if (t == "del") return KW_DEL;
      if (t == "for") return KW_FOR;
      if (t == "not") return KW_NOT;
      if (t == "try") return KW_TRY;
      return 0;
    case 4:
      if (t == "None") return KW_NONE;
      if (t == "True") return KW_TRUE;
      if (t == "elif") return KW_ELIF;
      if (t == "else") return KW_ELSE;
      if (t == "from") return KW_FROM;
      if (t == "pass") return KW_PASS;
      if (t == "with") return KW_WITH;
      if (t == "case") return SOFT_CASE;
      if (t == "type") return SOFT_TYPE;
      return 0;
    case 5:
      if (t == "False") return KW_FALSE;
      if (t == "async") return KW_ASYNC;
      if (t == "await") return KW_AWAIT;
      if (t == "break") return KW_BREAK;
      if (t == "class") return KW_CLASS;
      if (t == "raise") return KW_RAISE;
      if (t == "while") return KW_WHILE;
      if (t == "yield") return KW_YIELD;
      if (t == "match") return SOFT_MATCH;
      return 0;
    case 6:
      if (t == "assert") return KW_ASSERT;
      if (t == "except") return KW_EXCEPT;
      if (t == "global") return KW_GLOBAL;
      if (t == "import") return KW_IMPORT;
      if (t == "lambda") return KW_LAMBDA;
      if (t == "return") return KW_RETURN;
      return 0;
    case 7:
      return t == "finally" ? KW_FINALLY : 0;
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
  // Filled while tokens arrive, then moved into the Parser.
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
};

}  // namespace tw::parse
